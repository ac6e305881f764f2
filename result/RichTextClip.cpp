/*
 * Turns a range of a document into one self-contained byte string and back. Encoding walks the
 * range twice, first counting runs to size the storage and then writing them, so both walks must
 * split runs the same way or the writes miss the length asked for. Decoding has ReadLayout check
 * the framing before the runs are expanded to one format per byte, and it hands back a piece only
 * when they cover the text exactly.
 */
#include "result/RichTextClip.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/LittleEndian.h"

namespace kolvara {
namespace {

// Compared as a whole when reading, so a clip with another version byte or a non-zero filler byte
// is refused.
constexpr char kMagic[8] = {'K', 'V', 'R', 'T', 1, 0, 0, 0};
constexpr size_t kRunSize = 4 + 1 + 4 + 4;
constexpr uint8_t kAutoText = 1;
constexpr uint8_t kAutoBack = 2;

// Takes the pointer by reference and moves it on, so successive calls write adjacent fields.
void PutU32(char*& out, uint32_t v) {
    le::PutU32(out, v);
    out += 4;
}

uint8_t AutoBits(const CellFormat& f) {
    return static_cast<uint8_t>((f.effects & kCfeAutoColor ? kAutoText : 0) |
                                (f.effects & kCfeAutoBackColor ? kAutoBack : 0));
}

// Reads the framing of a clip: where the text stands and where the runs start.
struct Layout {
    std::string_view text;
    uint32_t runCount = 0;
    const char* runs = nullptr;
};

std::optional<Layout> ReadLayout(std::string_view clip) {
    if (clip.size() < sizeof kMagic + 4 || std::memcmp(clip.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    size_t at = sizeof kMagic;
    const uint32_t textLength = le::U32(clip.data() + at);
    at += 4;
    // Lengths must fit the document's int32_t positions. The 4 added here is the run count, which
    // has to follow the text.
    if (textLength > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        clip.size() - at < size_t{textLength} + 4)
        return std::nullopt;
    Layout layout;
    layout.text = clip.substr(at, textLength);
    at += textLength;
    layout.runCount = le::U32(clip.data() + at);
    at += 4;
    // Dividing what is left avoids a product that could overflow on a huge count, and the
    // remainder test refuses stray bytes: 26 bytes left need a count of 2, 27 are refused.
    if ((clip.size() - at) / kRunSize != layout.runCount || (clip.size() - at) % kRunSize != 0)
        return std::nullopt;
    if (!RichEditDocument::IsStoredText(layout.text)) return std::nullopt;
    layout.runs = clip.data() + at;
    return layout;
}

}  // namespace

void EncodeRichTextClip(const RichEditDocument& document, int32_t start, int32_t end,
                        const ByteStorage& storage) {
    start = std::max(start, 0);
    end = std::min(end, document.TextLength());
    if (end < start) end = start;
    uint32_t runs = 0;
    for (int32_t i = start; i < end; ++i) {
        // Formats A A B over three bytes count at the first and third, giving 2 runs and 8 + 4 + 3
        // + 4 + 26 = 45 bytes.
        if (i == start || !(document.FormatAt(i) == document.FormatAt(i - 1))) ++runs;
    }
    const auto length = static_cast<size_t>(end - start);
    char* out = storage(sizeof kMagic + 4 + length + 4 + size_t{runs} * kRunSize);
    std::memcpy(out, kMagic, sizeof kMagic);
    out += sizeof kMagic;
    PutU32(out, static_cast<uint32_t>(length));
    std::memcpy(out, document.Text().data() + start, length);
    out += length;
    PutU32(out, runs);
    for (int32_t i = start; i < end;) {
        const CellFormat f = document.FormatAt(i);
        int32_t j = i + 1;
        while (j < end && document.FormatAt(j) == f) ++j;
        PutU32(out, static_cast<uint32_t>(j - i));
        *out++ = static_cast<char>(AutoBits(f));
        PutU32(out, f.text);
        PutU32(out, f.back);
        i = j;
    }
}

std::string EncodeRichTextClip(const RichEditDocument& document, int32_t start, int32_t end) {
    std::string clip;
    EncodeRichTextClip(document, start, end, [&clip](size_t length) {
        clip.resize(length);
        return clip.data();
    });
    return clip;
}

std::optional<FormattedText> DecodeRichTextClip(std::string_view clip) {
    const std::optional<Layout> layout = ReadLayout(clip);
    if (!layout) return std::nullopt;
    FormattedText piece;
    piece.formats.reserve(layout->text.size());
    const char* run = layout->runs;
    for (uint32_t r = 0; r < layout->runCount; ++r, run += kRunSize) {
        const uint32_t length = le::U32(run);
        const auto bits = static_cast<uint8_t>(run[4]);
        // A run may not reach past the text, which also bounds the memory a forged length can
        // claim. The subtraction cannot wrap, because earlier runs passed this same test.
        if (length == 0 || bits > (kAutoText | kAutoBack) ||
            length > layout->text.size() - piece.formats.size())
            return std::nullopt;
        const CellFormat f{
            (bits & kAutoText ? kCfeAutoColor : 0u) | (bits & kAutoBack ? kCfeAutoBackColor : 0u),
            le::U32(run + 5), le::U32(run + 9)};
        piece.formats.insert(piece.formats.end(), length, f);
    }
    // Runs that end short of the text would leave bytes without a format.
    if (piece.formats.size() != layout->text.size()) return std::nullopt;
    piece.text = layout->text;
    return piece;
}

}  // namespace kolvara
