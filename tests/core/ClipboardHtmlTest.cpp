/*
 * Checks the clipboard HTML at its three levels: the fragment with the coloured runs, the HTML
 * document framed around it, and the payload with its header of byte offsets. The fixture's tests
 * fill a document with coloured cells and compare the writers with each other, so that the
 * selection, fragment, payload and streamed forms agree. The last test needs no document and pins
 * the framing byte for byte.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "HtmlExpectations.h"
#include "TestSupport.h"
#include "common/Error.h"
#include "convert/ConvertRun.h"
#include "result/ClipboardHtml.h"
#include "result/HtmlFragment.h"

namespace kolvara {
namespace {

using test::Sjis;

using test::kCreditLines;
using test::Tag;
const HtmlCredits& kCredits = test::kPlainCredits;

class ClipboardHtmlTest : public ::testing::Test {
  protected:
    RichEditDocument doc{ResultBaseFormat()};
    // Text goes in as code page 932 bytes, so one ■ takes two positions in the document.
    void Cell(const std::string& utf8, ColorRef c) { AppendColoredText(doc, Sjis(utf8), c, c); }
};

TEST_F(ClipboardHtmlTest, PayloadOffsetsMatchTheBytes) {
    Cell("■", 0x00336699);
    doc.ReplaceSel("\r\n");
    const std::string payload = RichTextToClipboardHtml(doc, kCredits);
    const std::string fragment = RichTextToHtmlFragment(doc, kCredits);
    const ClipboardHtmlOffsets o = ParseClipboardHtmlHeader(payload);
    // The header is 151 bytes long and the opening HTML 118, so the fragment starts at 151 + 118 =
    // 269.
    EXPECT_EQ(o.startHtml, 151u);
    EXPECT_EQ(o.startFragment, 269u);
    EXPECT_EQ(o.endHtml, payload.size());
    EXPECT_EQ(payload.substr(o.startFragment, o.endFragment - o.startFragment), fragment);
    EXPECT_EQ(payload.compare(o.endFragment, 18, "<!--EndFragment-->"), 0);
    EXPECT_EQ(payload.substr(0, 13), "Version:1.0\r\n");
    EXPECT_EQ(payload.substr(o.startHtml, 9), "<!DOCTYPE");
}

// The HTML of a selection: the same runs, framed like the payload's HTML part,
// without credit lines.
TEST_F(ClipboardHtmlTest, RangeGivesTheSameRunsWithoutCredits) {
    // A ColorRef keeps red in its low byte, so 0x0000FF comes out as #FF0000 and 0xFF0000 as
    // #0000FF.
    const ColorRef red = 0x0000FF, blue = 0xFF0000;
    Cell("■", red);
    Cell("■", red);
    doc.ReplaceSel("\r\n");
    Cell("■", blue);
    Cell("<", red);
    doc.ReplaceSel("\r\n");
    doc.SetSelection(2, 4);
    const std::string head =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n\r\n"
        "<HTML><HEAD></HEAD>\r\n\r\n<BODY><!--StartFragment -->\r\n";
    const std::string tail = "<!--EndFragment--></BODY></HTML>\r\n";
    // Positions: the red cells are at 0 and 2, the line break at 4, the blue cell at 6 and the <
    // at 8, so 2 to 9 covers all but the first cell and the final break. A break after a cell
    // stays inside that cell's run, before its closing tag.
    const struct {
        int32_t start, end;
        std::string fragment;
    } cases[] = {
        {0, 0, ""},
        {2, 4, Tag("#FF0000") + "■</FONT>"},
        {4, 6, "<br>"},  // a line break alone opens no run
        {2, 9,
         Tag("#FF0000") + "■<br></FONT>" + Tag("#0000FF") + "■</FONT>" + Tag("#FF0000") +
             "&lt;</FONT>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RangeToHtml(doc, c.start, c.end), head + c.fragment + tail) << c.start;
    }
    // Only reads: the selection stays.
    EXPECT_EQ(doc.SelStart(), 2);
    EXPECT_EQ(doc.SelEnd(), 4);

    // Over the whole of a conversion's output it writes what the copy button's
    // fragment holds before its credit lines.
    const std::string whole = RangeToHtml(doc, 0, doc.TextLength());
    const std::string fragment = RichTextToHtmlFragment(doc, kCredits);
    // The credit lines are the fragment's tail; cutting off their length leaves the runs alone.
    EXPECT_EQ(whole, head + fragment.substr(0, fragment.size() - kCreditLines.size()) + tail);
}

// With no line break after the text, its end is position 2, and neither writer may lose the
// character just before it. The > in the search shows that both letters follow the opening tag
// directly.
TEST_F(ClipboardHtmlTest, SelectionAndWholeDocumentBothEndWithTheLastPosition) {
    doc.ReplaceSel("ab");  // no final line break
    EXPECT_NE(RangeToHtml(doc, 0, 2).find(">ab</FONT>"), std::string::npos);
    EXPECT_NE(RichTextToHtmlFragment(doc, kCredits).find(">ab</FONT>"), std::string::npos);
}

TEST_F(ClipboardHtmlTest, StreamedInBufferSizedPiecesThatMakeThePayload) {
    // A run per cell: a payload of a few pieces and a part of one.
    std::vector<ColorRef> colours(60000);
    // Neighbours differ in colour, since equal ones could share a run and leave the payload too
    // small for the size check below.
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = i % 2 ? 0x0000FF : 0xFF0000;
    ASSERT_TRUE(doc.AppendCells(Sjis("■"), colours.data(), colours.size()));
    const std::string payload = RichTextToClipboardHtml(doc, kCredits);
    // With no piece above the limit, more than two full sizes means at least three pieces, so the
    // loop below sees pieces that are not the last.
    ASSERT_GT(payload.size(), 2 * kClipboardHtmlPieceSize);

    std::string got;
    std::vector<size_t> sizes;
    StreamClipboardHtml(
        [&](std::string_view piece) {
            got.append(piece);
            sizes.push_back(piece.size());
        },
        doc, kCredits, ClipboardHtmlPart::kPayload);
    EXPECT_EQ(got, payload);
    // A piece goes on when the next small write no longer fits the buffer.
    ASSERT_GE(sizes.size(), 3u);
    for (size_t k = 0; k < sizes.size(); ++k) {
        EXPECT_LE(sizes[k], kClipboardHtmlPieceSize) << k;
        // The last piece holds whatever is left and may be of any size. An earlier one ends when
        // the next write does not fit, so with writes of up to 1024 bytes less than 1024 bytes of
        // the buffer stay free.
        if (k + 1 < sizes.size()) {
            EXPECT_GT(sizes[k], kClipboardHtmlPieceSize - 1024) << k;
        }
    }

    // The consumer's failure ends the writing.
    int calls = 0;
    EXPECT_THROW(StreamClipboardHtml(
                     [&](std::string_view) {
                         ++calls;
                         throw Error("ストリームへの書き込みエラー");
                     },
                     doc, kCredits, ClipboardHtmlPart::kHtml),
                 Error);
    // One call shows that the exception passes straight through: the rest is not handed on, not
    // even by a final flush.
    EXPECT_EQ(calls, 1);
}

// The sizes add up as 151 of header + 118 of opening HTML + 1000 of fragment + 34 of closing HTML
// = 1303, and the fragment ends at 269 + 1000 = 1269. Offsets are padded to nine digits, which
// keeps the header at 151 bytes whatever their values.
TEST(ClipboardHtml, ThousandByteFragment) {
    const std::string payload = FragmentToClipboardHtml(std::string(1000, 'x'));
    EXPECT_EQ(payload.size(), 1303u);
    EXPECT_EQ(payload.substr(0, 151),
              "Version:1.0\r\nStartHTML:000000151\r\nEndHTML:000001303\r\n"
              "StartFragment:000000269\r\nEndFragment:000001269\r\n"
              "StartSelection:000000269\r\nEndSelection:000001269\r\n");
    EXPECT_EQ(payload.substr(151, 118),
              "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n\r\n"
              "<HTML><HEAD></HEAD>\r\n\r\n<BODY><!--StartFragment -->\r\n");
    EXPECT_EQ(payload.substr(1269), "<!--EndFragment--></BODY></HTML>\r\n");
}

}  // namespace
}  // namespace kolvara
