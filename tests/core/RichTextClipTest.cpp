// The program's own clipboard form of a piece of a document.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "convert/ConvertRun.h"
#include "result/RichTextClip.h"

namespace kolvara {
namespace {

using test::Sjis;

// Red "■■", CR LF, then "a" in automatic colours, a blue "■" and a "b" with
// only its background automatic.
RichEditDocument Sample() {
    RichEditDocument doc(ResultBaseFormat());
    AppendColoredText(doc, Sjis("■■\r\n"), 0x0000FF, 0x0000FF);
    // Without this reset the "a" would depend on whatever selection format the coloured append
    // leaves behind, and it has to form a run of its own.
    doc.SetSelectionFormat(ResultBaseFormat());
    doc.ReplaceSel("a");
    AppendColoredText(doc, Sjis("■"), 0xFF0000, 0x00FF00);
    CharFormat2A f = ResultBaseFormat();
    // The mask limits the change to the two colours. With the automatic bit set for the background
    // alone, the text colour 0x123456 counts, so the clip has to carry one automatic and one
    // explicit colour in the same run.
    f.dwMask = kColorMasks;
    f.dwEffects = kCfeAutoBackColor;
    f.crTextColor = 0x123456;
    doc.SetSelectionFormat(f);
    doc.ReplaceSel("b");
    return doc;
}

TEST(RichTextClip, RoundTripsTextAndEveryFormat) {
    const RichEditDocument doc = Sample();
    // The range {0, 0} is empty and must still decode to a piece, not to a failure. The others
    // cover the whole text, stretches that start or end inside it, and its last position.
    const struct {
        int32_t start, end;
    } ranges[] = {
        {0, doc.TextLength()}, {0, 0}, {2, 9}, {4, 6}, {doc.TextLength() - 1, doc.TextLength()}};
    for (const auto& r : ranges) {
        const std::string clip = EncodeRichTextClip(doc, r.start, r.end);
        const std::optional<FormattedText> piece = DecodeRichTextClip(clip);
        ASSERT_TRUE(piece) << r.start << ".." << r.end;
        EXPECT_EQ(*piece, doc.Copy(r.start, r.end)) << r.start << ".." << r.end;
    }
    // One run per stretch of equal colours: 8 + 4 + text + 4 + 4 runs of 13.
    EXPECT_EQ(EncodeRichTextClip(doc, 0, doc.TextLength()).size(),
              8 + 4 + doc.Text().size() + 4 + 4 * 13);
}

TEST(RichTextClip, RefusesEveryMalformedClip) {
    const RichEditDocument doc = Sample();
    const std::string good = EncodeRichTextClip(doc, 0, doc.TextLength());
    ASSERT_TRUE(DecodeRichTextClip(good));
    const size_t text = 12;                        // where the text starts
    const size_t runs = text + doc.Text().size();  // where the run count stands
    // Overwrites as many bytes as it is given, so the clip keeps its size and just the chosen
    // field goes bad. Values with a NUL inside need the explicit length, since a plain literal
    // would stop at the NUL.
    const auto with = [&](size_t at, std::string bytes) {
        std::string clip = good;
        clip.replace(at, bytes.size(), bytes);
        return clip;
    };
    // Numbers are stored low byte first. The sample text is 10 bytes, so the run count stands at
    // 12 + 10 = 22, the first run's length at 26 and its auto bits at 30. Within the text, offset
    // 4 is the CR, which becomes a second LF, and offset 9 is the final "b", which becomes a lead
    // byte with nothing after it.
    const struct {
        const char* name;
        std::string clip;
    } cases[] = {
        {"empty", ""},
        {"another magic", with(0, "KVRX")},
        {"another version", with(4, std::string("\x02", 1))},
        {"text longer than the clip", with(8, std::string("\xff\xff\xff\x00", 4))},
        {"text length beyond 31 bits", with(8, std::string("\xff\xff\xff\xff", 4))},
        {"a lone LF in the text", with(text + 4, "\n")},
        {"a lead byte without its trail", with(text + 9, "\x81")},
        {"a NUL in the text", with(text, std::string("\0", 1))},
        {"one run more than there are", with(runs, std::string("\x05\0\0\0", 4))},
        {"one run fewer", with(runs, std::string("\x03\0\0\0", 4))},
        {"runs shorter than the text", with(runs + 4, std::string("\x03\0\0\0", 4))},
        {"a run of no positions", with(runs + 4, std::string("\0\0\0\0", 4))},
        {"unknown auto bits", with(runs + 8, "\x04")},
        {"bytes after the last run", good + "x"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(DecodeRichTextClip(c.clip)) << c.name;
    }
    EXPECT_FALSE(DecodeRichTextClip("plain text from another program"));
    // Cut short anywhere.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(DecodeRichTextClip(good.substr(0, n))) << "first " << n << " bytes";
}

}  // namespace
}  // namespace kolvara
