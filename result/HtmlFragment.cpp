#include "result/HtmlFragment.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "BuildConfig.h"
#include "common/AppInfo.h"
#include "common/CodePage.h"
#include "common/LargeMemory.h"

namespace kolvara {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The six digits of a colour, red first.
void PutHexDigits(char* out, ColorRef c) {
    const unsigned channel[3] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
    for (int i = 0; i < 3; ++i) {
        out[2 * i] = kHexDigits[channel[i] >> 4];
        out[2 * i + 1] = kHexDigits[channel[i] & 0xF];
    }
}

void AppendHex(std::string& out, ColorRef c) {
    char buf[7] = {'#'};
    PutHexDigits(buf + 1, c);
    out.append(buf, 7);
}

std::string_view FaceName(const CharFormat2A& f) {
    return std::string_view(f.szFaceName, strnlen(f.szFaceName, sizeof f.szFaceName));
}

// Escapes for an attribute value; the bytes stay code page 932. Neither '&' nor
// '"' can be the second byte of a two-byte character, so a byte scan is safe.
void AppendAttributeEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out.push_back(c);
        }
    }
}

// Where the digits of the two colours stand in a tag; npos for a colour left out.
struct DigitOffsets {
    size_t text = std::string::npos;
    size_t back = std::string::npos;
};

// The tag without its face value and closing: "<FONT COLOR=... style=\"...\" FACE=\"".
DigitOffsets AppendTagStart(std::string& out, const CharFormat2A& f) {
    DigitOffsets at;
    out += "<FONT";
    if (!(f.dwEffects & kCfeAutoColor)) {
        out += " COLOR=";
        at.text = out.size() + 1;
        AppendHex(out, f.crTextColor);
    }
    if (!(f.dwEffects & kCfeAutoBackColor)) {
        out += " style=\"line-height: 100%; BACKGROUND-COLOR: ";
        at.back = out.size() + 1;
        AppendHex(out, f.crBackColor);
        out += '"';
    }
    out += " FACE=\"";
    return at;
}

// Appends text (code page 932) to out as UTF-8 with & < > written as entities.
void AppendTextEscapedUtf8(std::string& out, std::string_view text) {
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (codepage::IsLeadByte(b)) {
            ++i;  // the second byte of a two-byte character is never markup
            continue;
        }
        const char* entity = b == '&' ? "&amp;" : b == '<' ? "&lt;" : b == '>' ? "&gt;" : nullptr;
        if (!entity) continue;
        codepage::AppendCp932AsUtf8(out, text.substr(from, i - from));
        out += entity;
        from = i + 1;
    }
    codepage::AppendCp932AsUtf8(out, text.substr(from));
}

// The UTF-8 opening tags of one document's runs. Every format read from a
// document is its base format with the cell's effects and colours, so a tag
// depends only on the two auto bits and the two colours: one text per pair of
// auto bits, with the colour digits written in per run.
class FontTags {
  public:
    static constexpr size_t kMaxLength = 512;

    explicit FontTags(const CharFormat2A& base) : base_(base) {
        std::string face;
        AppendAttributeEscaped(face, FaceName(base));
        const std::string faceUtf8 = codepage::Cp932ToUtf8(face);
        for (uint32_t bits = 0; bits < 4; ++bits) {
            CharFormat2A f = base;
            f.dwEffects = Effects(bits);
            Tag& tag = tags_[bits];
            std::string text;
            tag.digits = AppendTagStart(text, f);
            text += faceUtf8;
            text += "\">";
            if (text.size() > kMaxLength) throw std::length_error("font tag too long");
            std::memcpy(tag.text.data(), text.data(), text.size());
            tag.length = text.size();
        }
    }

    size_t Length(const CellFormat& format) const { return tags_[Bits(format.effects)].length; }

    // Writes the tag of a position in this format to out; returns its length.
    size_t Put(char* out, const CellFormat& format) const {
        const Tag& tag = tags_[Bits(format.effects)];
        std::memcpy(out, tag.text.data(), tag.length);
        if (tag.digits.text != std::string::npos) PutHexDigits(out + tag.digits.text, format.text);
        if (tag.digits.back != std::string::npos) PutHexDigits(out + tag.digits.back, format.back);
        return tag.length;
    }

    // The whole record that reading a position in this format gives.
    CharFormat2A Record(const CellFormat& format) const {
        CharFormat2A f = base_;
        f.dwEffects = (base_.dwEffects & ~kAutoBits) | format.effects;
        f.crTextColor = format.text;
        f.crBackColor = format.back;
        return f;
    }

  private:
    static constexpr uint32_t kAutoBits = kCfeAutoColor | kCfeAutoBackColor;
    struct Tag {
        std::array<char, kMaxLength> text;
        size_t length = 0;
        DigitOffsets digits;
    };
    static uint32_t Bits(uint32_t effects) {
        return (effects & kCfeAutoColor ? 1u : 0u) | (effects & kCfeAutoBackColor ? 2u : 0u);
    }
    uint32_t Effects(uint32_t bits) const {
        return (base_.dwEffects & ~kAutoBits) | (bits & 1 ? kCfeAutoColor : 0) |
               (bits & 2 ? kCfeAutoBackColor : 0);
    }

    CharFormat2A base_;
    Tag tags_[4];
};

// The escaped UTF-8 of single characters, remembered: a conversion repeats the
// same few characters over and over.
class CharacterCache {
  public:
    static constexpr size_t kMaxLength = 8;

    CharacterCache() {
        for (Entry& e : entries_) e.key = kEmpty;
    }

    // The UTF-8 of a one- or two-byte character.
    std::string_view Get(const char* bytes, size_t n) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes);
        const uint32_t key = n == 1 ? p[0] : 0x10000u | uint32_t{p[0]} << 8 | p[1];
        Entry& e = entries_[(p[0] * 31u + (n == 1 ? 0u : p[1])) % kSlots];
        if (e.key != key) {
            std::string utf8;
            AppendTextEscapedUtf8(utf8, std::string_view(bytes, n));
            if (utf8.size() > kMaxLength) throw std::length_error("character too long");
            std::memcpy(e.bytes, utf8.data(), utf8.size());
            e.length = static_cast<uint8_t>(utf8.size());
            e.key = key;
        }
        return std::string_view(e.bytes, e.length);
    }

  private:
    static constexpr size_t kSlots = 256;
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    struct Entry {
        uint32_t key;
        uint8_t length;
        char bytes[kMaxLength];
    };
    Entry entries_[kSlots];
};

// Adds up lengths instead of keeping bytes.
struct LengthCounter {
    uint64_t count = 0;
    void Write(const char*, size_t n) { count += n; }
    void Write(std::string_view bytes) { count += bytes.size(); }
};

// Whether a sink only counts, so that the pieces need not be put together.
template <typename Sink>
constexpr bool kLengthOnly = std::is_same_v<Sink, LengthCounter>;

template <typename Sink>
void WriteCredits(Sink& out, const HtmlCredits& credits) {
    // The credit literals are written here in UTF-8 directly.
    std::string text = "この画像は<FONT COLOR=RED><B>『";
    codepage::AppendCp932AsUtf8(text, credits.appTitle);
    text += "』</B></FONT>で作成したものです。<BR>";
    text += "ホームページはこちら → <A HREF=\"";
    codepage::AppendCp932AsUtf8(text, credits.homeUrl);
    text += "\"><FONT COLOR=BLUE><U>";
    codepage::AppendCp932AsUtf8(text, credits.homeUrl);
    text += "</U></FONT></A>";
    out.Write(text);
}

// Writes the runs of the positions from `from` up to `to`. Position by position
// it does what selecting one position and reading it does, through the
// document's cheap queries: the character OnePositionRange gives is the
// selected text, and the format read is the base format with the first
// position's cell format. Within one document two reads therefore agree on
// every field SameCharFormat compares exactly when their cell formats agree;
// only the first read is compared as a whole record, with the all-zero one.
// runOpen says whether a run is left open.
template <typename Sink>
void WriteRuns(Sink& out, const RichEditDocument& doc, int32_t from, int32_t to, bool& runOpen) {
    const std::string& text = doc.Text();
    const FontTags tags(doc.BaseFormat());
    CharacterCache characters;
    char piece[7 + FontTags::kMaxLength + CharacterCache::kMaxLength];
    CellFormat previous;
    runOpen = false;  // the previous format's cbSize is not 0
    for (int32_t i = from; i < to;) {
        const RichEditDocument::Range selected = doc.OnePositionRange(i);
        if (selected.end == selected.start) {
            // Inside a line break: its CR gives the break, its LF nothing.
            if (text[static_cast<size_t>(i)] == '\r') out.Write("<br>", 4);
            ++i;
            continue;
        }
        const CellFormat current = doc.FormatAt(selected.start);
        size_t n = 0;
        const bool same =
            runOpen ? current == previous : SameCharFormat(ZeroCharFormat(), tags.Record(current));
        if (!same) {
            if (runOpen) {
                if constexpr (!kLengthOnly<Sink>) std::memcpy(piece, "</FONT>", 7);
                n = 7;
            }
            if constexpr (kLengthOnly<Sink>) {
                n += tags.Length(current);
            } else {
                n += tags.Put(piece + n, current);
            }
        }
        const auto width = static_cast<size_t>(selected.end - selected.start);
        const char* bytes = text.data() + selected.start;
        if (width <= 2) {
            const std::string_view utf8 = characters.Get(bytes, width);
            if constexpr (kLengthOnly<Sink>) {
                out.count += n + utf8.size();
            } else {
                std::memcpy(piece + n, utf8.data(), utf8.size());
                out.Write(piece, n + utf8.size());
            }
        } else {
            out.Write(piece, n);
            std::string utf8;
            AppendTextEscapedUtf8(utf8, std::string_view(bytes, width));
            out.Write(utf8);
        }
        previous = current;
        runOpen = true;
        i += selected.end - selected.start;
    }
}

// The translation of the whole document, every position of it.
template <typename Sink>
void WriteFragment(Sink& out, const RichEditDocument& doc, const HtmlCredits& credits) {
    const int32_t length = doc.TextLength();
    if (length > 0) {
        bool runOpen;
        WriteRuns(out, doc, 0, length, runOpen);
        out.Write("</FONT>", 7);
    }
    WriteCredits(out, credits);
}

// The runs of a range, every position of it visited, without credit lines.
template <typename Sink>
void WriteRange(Sink& out, const RichEditDocument& doc, int32_t start, int32_t end) {
    bool runOpen;
    WriteRuns(out, doc, start, end, runOpen);
    if (runOpen) out.Write("</FONT>", 7);
}

}  // namespace

HtmlCredits DefaultCredits() { return HtmlCredits{kAppTitle, build::kHomeUrl}; }

std::string ColorToHtmlHex(ColorRef color) {
    std::string out;
    AppendHex(out, color);
    return out;
}

bool SameCharFormat(const CharFormat2A& a, const CharFormat2A& b) {
    return a.dwEffects == b.dwEffects && a.crTextColor == b.crTextColor &&
           a.crBackColor == b.crBackColor &&
           std::memcmp(a.szFaceName, b.szFaceName, sizeof a.szFaceName) == 0 &&
           a.sStyle == b.sStyle;
}

std::string CharFormatToFontTag(const CharFormat2A& format) {
    std::string out;
    AppendTagStart(out, format);
    AppendAttributeEscaped(out, FaceName(format));
    out += "\">";
    return out;
}

uint64_t HtmlFragmentLength(const RichEditDocument& document, const HtmlCredits& credits) {
    LengthCounter counter;
    WriteFragment(counter, document, credits);
    return counter.count;
}

void WriteHtmlFragment(ByteSink& sink, const RichEditDocument& document,
                       const HtmlCredits& credits) {
    WriteFragment(sink, document, credits);
}

void AppendHtmlFragment(std::string& out, const RichEditDocument& document,
                        const HtmlCredits& credits) {
    const size_t at = out.size();
    const size_t length = HtmlFragmentLength(document, credits);
    out.reserve(at + length);
    PreferHugePages(out.data() + at, length);
    out.resize(at + length);
    ByteSink sink(out.data() + at, length);
    WriteFragment(sink, document, credits);
}

uint64_t RangeHtmlFragmentLength(const RichEditDocument& document, int32_t start, int32_t end) {
    LengthCounter counter;
    WriteRange(counter, document, start, end);
    return counter.count;
}

void WriteRangeHtmlFragment(ByteSink& sink, const RichEditDocument& document, int32_t start,
                            int32_t end) {
    WriteRange(sink, document, start, end);
}

std::string RichTextToHtmlFragment(const RichEditDocument& document, const HtmlCredits& credits) {
    std::string out;
    AppendHtmlFragment(out, document, credits);
    return out;
}

}  // namespace kolvara
