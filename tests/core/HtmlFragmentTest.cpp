// The HTML fragment writer: tags, runs and credit lines on small documents;
// the writer against a literal, one-request-at-a-time translation; and the
// streamed payload against the one built in memory.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "HtmlExpectations.h"
#include "TestSupport.h"
#include "common/ByteSink.h"
#include "convert/ConvertRun.h"
#include "result/ClipboardHtml.h"
#include "result/HtmlFragment.h"

namespace kolvara {
namespace {

using test::Sjis;

// The address holds a bare ampersand, and LiteralFragment copies it unescaped into both the HREF
// and the link text; the writer matches only when it leaves the credits alone as well.
const HtmlCredits kCredits{"Kolvara  Ver0.11", "http://example.test/?a=1&b=2"};

// & < > of the document's own characters, in code page 932.
std::string EscapedCp932(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // A two-byte character is copied as a pair, so its trail byte is never tested on its own.
        // A lead byte that ends the text has no partner and falls through to the last branch,
        // which copies it alone.
        if (codepage::IsLeadByte(b) && i + 1 < text.size()) {
            out.append(text.substr(i, 2));
            ++i;
        } else if (b == '&') {
            out += "&amp;";
        } else if (b == '<') {
            out += "&lt;";
        } else if (b == '>') {
            out += "&gt;";
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

// The translation step by step through the document's rich edit requests:
// select one position, read its length, format and text, compare with the
// previous format; the whole fragment built in code page 932, converted last.
std::string LiteralFragment(RichEditDocument& doc, const HtmlCredits& credits) {
    // Code page 932 up to the return: tags, face names, the document's text and the credit lines
    // are joined as such, and one conversion at the end turns all of it into UTF-8.
    std::string out;
    CharFormat2A current = ZeroCharFormat();
    // The zero record has cbSize 0, which stands for no character written yet, so the first tag is
    // not preceded by a closing one.
    CharFormat2A previous = ZeroCharFormat();
    if (!doc.Text().empty()) {
        const int32_t length = doc.TextLength();
        // No step in the loop header: a line break position advances by one, a character by its
        // selected length, since i counts bytes of Text() and a two-byte character takes two of
        // them.
        for (int32_t i = 0; i < length;) {
            doc.SetSelStart(i);
            doc.SetSelLength(1);
            // Asking for one and getting none marks a place with no character to select. Its \r
            // gives the br tag and any other byte there gives nothing, so \r\n yields a single
            // break. previous is left as it was, which keeps the run open across the break.
            if (doc.SelLength() == 0) {
                if (doc.Text()[static_cast<size_t>(i)] == '\r') out += "<br>";
                ++i;
                continue;
            }
            current.cbSize = sizeof current;
            doc.GetSelectionFormat(current);
            if (!SameCharFormat(previous, current)) {
                if (previous.cbSize != 0) out += "</FONT>";
                out += CharFormatToFontTag(current);
            }
            out += EscapedCp932(doc.SelText());
            previous = current;
            i += doc.SelLength();
        }
        // Written for any text at all, even when it holds nothing but line breaks; an empty
        // document skips it together with the loop.
        out += "</FONT>";
    }
    out += Sjis("この画像は<FONT COLOR=RED><B>『") + credits.appTitle +
           Sjis("』</B></FONT>で作成したものです。<BR>") +
           Sjis("ホームページはこちら → <A HREF=\"") + credits.homeUrl + "\"><FONT COLOR=BLUE><U>" +
           credits.homeUrl + "</U></FONT></A>";
    return codepage::Cp932ToUtf8(out);
}

// Applies to the current selection. With nothing selected it sets the format the next typed text
// takes, which is how the automatic colour case below uses it: colours first, then ReplaceSel. The
// mask decides which of the two colours is touched.
void SetColours(RichEditDocument& doc, uint32_t mask, uint32_t effects, ColorRef text,
                ColorRef back) {
    CharFormat2A f = ZeroCharFormat();
    f.cbSize = sizeof f;
    f.dwMask = mask;
    f.dwEffects = effects;
    f.crTextColor = text;
    f.crBackColor = back;
    doc.SetSelectionFormat(f);
}

// The string once per colour, then the break; an empty colour list leaves a bare line break. Both
// calls write at the selection, so the caret has to be at the end of the text for rows to follow
// one another.
void Cells(RichEditDocument& doc, const std::string& cp932, const std::vector<ColorRef>& colours) {
    for (const ColorRef c : colours) AppendColoredText(doc, cp932, c, c);
    doc.ReplaceSel("\r\n");
}

// A document made by random typing, colouring and replacing, so that runs,
// line breaks, auto colours and two-byte characters meet in every way.
RichEditDocument RandomDocument(uint32_t seed) {
    // The same seed has to give the same document, because the comparison test calls make twice
    // and holds one result against the other.
    std::mt19937 random(seed);
    const std::vector<std::string> pieces = {
        "a", "<", "&", ">", "\r\n", "\n", Sjis("■"), Sjis("ソ表"), Sjis("ｱ"), "xyz", "\r\n\r\n"};
    const std::vector<ColorRef> colours = {0x000000, 0x0000FF, 0x00FF00, 0x123456};
    RichEditDocument doc(ResultBaseFormat());
    for (int step = 0; step < 300; ++step) {
        const int32_t length = doc.TextLength();
        switch (random() % 4) {
            case 0:
                // Both ends are drawn over 0 to length inclusive, so the request can be empty, run
                // backwards, or end inside a line break or a two-byte character. Adding one also
                // keeps the modulus from being zero while the document is empty.
                doc.SetSelection(static_cast<int32_t>(random() % (length + 1)),
                                 static_cast<int32_t>(random() % (length + 1)));
                break;
            case 1: {
                const uint32_t mask = random() % 2 ? kColorMasks : kCfmBackColor;
                const uint32_t effects = random() % 3 == 0 ? kCfeAutoColor : 0;
                SetColours(doc, mask, effects, colours[random() % colours.size()],
                           colours[random() % colours.size()]);
                break;
            }
            default: doc.ReplaceSel(pieces[random() % pieces.size()]); break;
        }
    }
    return doc;
}

// Holds a maker instead of a document, so that a test can have several equal copies: the literal
// translation moves the selection of the one it reads.
struct Case {
    const char* name;
    std::function<RichEditDocument()> make;
};

std::vector<Case> Documents() {
    const std::string block = Sjis("■");
    return {
        {"empty", [] { return RichEditDocument(ResultBaseFormat()); }},
        {"one byte",
         [] {
             RichEditDocument d(ResultBaseFormat());
             d.ReplaceSel("a");
             return d;
         }},
        {"conversion rows",
         [block] {
             // Colour runs that cross rows: the last cell of row one and the first of row two are
             // both blue, and the red that ends row two goes on past the empty row into row four.
             // Seven cells, three runs.
             RichEditDocument d(ResultBaseFormat());
             Cells(d, block, {0x0000FF, 0x0000FF, 0xFF0000});
             Cells(d, block, {0xFF0000, 0x0000FF, 0x0000FF});
             Cells(d, block, {});
             Cells(d, block, {0x0000FF});
             return d;
         }},
        {"markup in the string",
         [] {
             RichEditDocument d(ResultBaseFormat());
             Cells(d, "<&>", {0x112233, 0x112233, 0x332211});
             return d;
         }},
        {"trail bytes that look like ASCII and half-width kana",
         [] {
             // In code page 932 both ソ (83 5C) and 表 (95 5C) end in the byte of a backslash, while
             // ｱ is a single byte above 0x7F that starts no pair.
             RichEditDocument d(ResultBaseFormat());
             Cells(d, Sjis("ソ表ｱ"), {0x010203, 0x040506});
             return d;
         }},
        {"typed text in automatic colours ending in a two-byte character",
         [block] {
             RichEditDocument d(ResultBaseFormat());
             d.ReplaceSel("ab\r\n\r\nc" + block);
             return d;
         }},
        {"one automatic colour",
         [] {
             RichEditDocument d(ResultBaseFormat());
             SetColours(d, kCfmBackColor, 0, 0, 0x00FF00);
             d.ReplaceSel("ab");
             SetColours(d, kColorMasks, kCfeAutoBackColor, 0x0000FF, 0);
             d.ReplaceSel("cd\r\n");
             return d;
         }},
        {"base format equal to the all-zero record",
         [] {
             // LiteralFragment compares the first character with an all-zero record, so this base
             // puts a real format next to that starting value. Recolouring one character in the
             // middle then changes the format on both sides of it.
             RichEditDocument d(ZeroCharFormat());
             d.ReplaceSel("xy\r\nz");
             d.SetSelection(1, 2);
             SetColours(d, kColorMasks, 0, 0x0000FF, 0x0000FF);
             return d;
         }},
        {"face that needs escaping",
         [] {
             CharFormat2A base = ResultBaseFormat();
             // strcpy stops at its terminator while SameCharFormat reads the whole array, so the
             // rest of the old name is cleared first.
             std::memset(base.szFaceName, 0, sizeof base.szFaceName);
             std::strcpy(base.szFaceName, "A&\"B\x81\xa1");
             RichEditDocument d(base);
             Cells(d, "x", {0x000001, 0x000002});
             return d;
         }},
        {"random edits 1", [] { return RandomDocument(1); }},
        {"random edits 2", [] { return RandomDocument(2); }},
        {"random edits 3", [] { return RandomDocument(3); }},
    };
}

// The tags, the runs and the credit lines, on small documents.
using test::kCreditLines;
using test::kPlainCredits;
using test::Tag;

// A ColorRef keeps red in its lowest byte: 0x00AB0005 has red 05, green 00 and blue AB, which
// reads #0500AB in HTML order.
TEST(ColorToHtmlHex, ChannelsInRgbOrderUpperCase) {
    EXPECT_EQ(ColorToHtmlHex(0x00336699), "#996633");
    EXPECT_EQ(ColorToHtmlHex(0x00AB0005), "#0500AB");
    EXPECT_EQ(ColorToHtmlHex(0xFF000000), "#000000");  // the top byte is ignored
}

TEST(CharFormatToFontTag, AutoBitsDropAttributesAndFaceIsEscaped) {
    CharFormat2A f = ResultBaseFormat();
    f.dwEffects = 0;
    f.crTextColor = f.crBackColor = 0x0000FF;
    EXPECT_EQ(codepage::Cp932ToUtf8(CharFormatToFontTag(f)), Tag("#FF0000"));
    f.dwEffects = kCfeAutoColor;
    EXPECT_EQ(CharFormatToFontTag(f).find(" COLOR="), std::string::npos);
    EXPECT_EQ(CharFormatToFontTag(f).rfind("<FONT style=", 0), 0u);
    f.dwEffects = kCfeAutoBackColor;
    EXPECT_EQ(CharFormatToFontTag(f).find("style="), std::string::npos);
    std::strcpy(f.szFaceName, "A&\"B");
    EXPECT_NE(CharFormatToFontTag(f).find("FACE=\"A&amp;&quot;B\">"), std::string::npos);
}

TEST(SameCharFormat, WhichFieldsMakeARun) {
    const CharFormat2A base = ResultBaseFormat();
    CharFormat2A other = base;
    other.yHeight = 400;  // size alone does not split a run
    other.wWeight = 700;
    EXPECT_TRUE(SameCharFormat(base, other));
    auto differs = [&](auto change) {
        CharFormat2A f = base;
        change(f);
        return !SameCharFormat(base, f);
    };
    EXPECT_TRUE(differs([](CharFormat2A& f) { f.dwEffects ^= 1; }));
    EXPECT_TRUE(differs([](CharFormat2A& f) { f.crTextColor = 1; }));
    EXPECT_TRUE(differs([](CharFormat2A& f) { f.crBackColor = 1; }));
    EXPECT_TRUE(
        differs([](CharFormat2A& f) { f.szFaceName[31] = 'x'; }));  // after the terminator too
    EXPECT_TRUE(differs([](CharFormat2A& f) { f.sStyle = 2; }));
}

class FragmentTest : public ::testing::Test {
  protected:
    RichEditDocument doc{ResultBaseFormat()};
    void Cell(const std::string& utf8, ColorRef c) { AppendColoredText(doc, Sjis(utf8), c, c); }
};

TEST_F(FragmentTest, TwoRowWorkedExample) {
    const ColorRef red = 0x0000FF, blue = 0xFF0000;
    Cell("■", red);
    Cell("■", red);
    doc.ReplaceSel("\r\n");
    Cell("■", blue);
    Cell("■", red);
    doc.ReplaceSel("\r\n");
    // A run is closed when the next character differs, not at the end of a row, so the br tags
    // stand before the closing tags. The blue cell splits the reds, and the last red opens a tag
    // of its own.
    EXPECT_EQ(RichTextToHtmlFragment(doc, kPlainCredits),
              Tag("#FF0000") + "■■<br></FONT>" + Tag("#0000FF") + "■</FONT>" + Tag("#FF0000") +
                  "■<br></FONT>" + kCreditLines);
}

TEST_F(FragmentTest, EmptyDocumentGivesTheCreditLinesAlone) {
    EXPECT_EQ(RichTextToHtmlFragment(doc, kPlainCredits), kCreditLines);
}

TEST_F(FragmentTest, UserTextIsEscaped) {
    Cell("<&>", 0x112233);
    doc.ReplaceSel("\r\n");
    EXPECT_EQ(RichTextToHtmlFragment(doc, kPlainCredits),
              Tag("#332211") + "&lt;&amp;&gt;<br></FONT>" + kCreditLines);
}

TEST_F(FragmentTest, EditedEndIsKeptWholeAndTheSelectionStays) {
    doc.ReplaceSel("a\r\nb");  // typed text in the default (automatic) colours
    doc.SetSelection(3, 1);
    const std::string before = doc.Text();
    const std::string html = RichTextToHtmlFragment(doc, kPlainCredits);
    // The last character, typed after the last line break, is there; the run
    // stays open over the break.
    EXPECT_EQ(html, "<FONT FACE=\"ＭＳ Ｐゴシック\">a<br>b</FONT>" + kCreditLines);
    EXPECT_EQ(doc.Text(), before);
    EXPECT_EQ(doc.Anchor(), 3);
    EXPECT_EQ(doc.Caret(), 1);

    // A final line break deleted: the last cell is there too.
    doc.SetSelection(0, 0);
    // The caret is at 0, so the cell lands in front of the typed text, and that text keeps its
    // automatic colours.
    Cell("■", 0x0000FF);
    EXPECT_EQ(
        RichTextToHtmlFragment(doc, kPlainCredits),
        Tag("#FF0000") + "■</FONT><FONT FACE=\"ＭＳ Ｐゴシック\">a<br>b</FONT>" + kCreditLines);
}

TEST(HtmlWriter, SameBytesAsTheLiteralTranslationAndTheSelectionStays) {
    for (const Case& c : Documents()) {
        RichEditDocument literal = c.make();
        RichEditDocument fast = c.make();
        // Everything is selected backwards, from the end to 0, so a moved or reversed selection
        // shows in the checks below. The insertion format is taken after this, since it can depend
        // on the selection.
        fast.SetSelection(fast.TextLength(), 0);
        const CellFormat insertion = fast.InsertionFormat();
        const std::string expected = LiteralFragment(literal, kCredits);
        EXPECT_EQ(RichTextToHtmlFragment(fast, kCredits), expected) << c.name;
        EXPECT_EQ(HtmlFragmentLength(fast, kCredits), expected.size()) << c.name;
        // Only read: the user's selection and the format typing would take stay.
        EXPECT_EQ(fast.Anchor(), fast.TextLength()) << c.name;
        EXPECT_EQ(fast.Caret(), 0) << c.name;
        EXPECT_EQ(fast.InsertionFormat(), insertion) << c.name;
        EXPECT_EQ(fast.Text(), literal.Text()) << c.name;
    }
}

// Everything a sink receives, with the pieces it was handed in.
struct Collected {
    std::string bytes;
    int pieces = 0;
};

std::string Streamed(RichEditDocument& doc, ClipboardHtmlPart part, size_t bufferSize) {
    Collected got;
    std::vector<char> buffer(bufferSize);
    ByteSink sink(buffer.data(), buffer.size(), [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        got.bytes.append(piece);
        ++got.pieces;
    });
    WriteClipboardHtml(sink, doc, kCredits, part);
    // What still sits in the buffer goes out here; without it a payload smaller than the buffer
    // would not reach the callback, and the count would not match.
    sink.Flush();
    EXPECT_EQ(sink.Count(), got.bytes.size());
    return got.bytes;
}

TEST(HtmlWriter, StreamedPartsEqualThePayloadBuiltInMemory) {
    for (const Case& c : Documents()) {
        RichEditDocument doc = c.make();
        const std::string payload = RichTextToClipboardHtml(doc, kCredits);
        const ClipboardHtmlOffsets o = ParseClipboardHtmlHeader(payload);
        // Fatal, because the substr calls below rely on these offsets. The HTML runs to the last
        // byte of the payload, with nothing after it.
        ASSERT_EQ(o.endHtml, payload.size()) << c.name;
        const std::string html = payload.substr(o.startHtml, o.endHtml - o.startHtml);
        const std::string fragment =
            payload.substr(o.startFragment, o.endFragment - o.startFragment);
        EXPECT_EQ(fragment, RichTextToHtmlFragment(doc, kCredits)) << c.name;
        // A tiny buffer makes every piece spill; a large one holds everything.
        for (const size_t bufferSize : {size_t{1}, size_t{7}, size_t{1} << 16}) {
            EXPECT_EQ(Streamed(doc, ClipboardHtmlPart::kPayload, bufferSize), payload) << c.name;
            EXPECT_EQ(Streamed(doc, ClipboardHtmlPart::kHtml, bufferSize), html) << c.name;
            EXPECT_EQ(Streamed(doc, ClipboardHtmlPart::kFragment, bufferSize), fragment) << c.name;
        }
    }
}

TEST(HtmlWriter, AppendKeepsWhatTheStringHeld) {
    RichEditDocument doc(ResultBaseFormat());
    Cells(doc, Sjis("■"), {0x0000FF});
    std::string out = "before";
    AppendHtmlFragment(out, doc, kCredits);
    EXPECT_EQ(out, "before" + RichTextToHtmlFragment(doc, kCredits));
}

}  // namespace
}  // namespace kolvara
