/*
 * Checks how a result document maps byte positions to characters, lines and formats while it is
 * queried and edited. Text is held as CP932 bytes, so ■ takes two positions, and a line break is
 * stored as CR LF. The tests set a selection, replace it or format it, then read back text, caret,
 * byte classes and formats.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "result/RichEditDocument.h"

namespace kolvara {
namespace {

using test::Sjis;

TEST(OnePositionRange, EqualsSelectingOnePosition) {
    RichEditDocument doc(ResultBaseFormat());
    doc.ReplaceSel(Sjis("a■\r\n\r\nｱ表<") + "\r\n" + Sjis("■"));
    // The selection calls run on a copy, so the caret and anchor of doc stay where the checks
    // after the loop expect them.
    RichEditDocument probe = doc;
    // Two positions beyond either end are probed as well, so out-of-range input must agree too.
    // Inside, the loop meets both bytes of ■ and both halves of a CR LF.
    for (int32_t i = -2; i <= doc.TextLength() + 2; ++i) {
        probe.SetSelStart(i);
        probe.SetSelLength(1);
        const RichEditDocument::Range range = doc.OnePositionRange(i);
        EXPECT_EQ(range.start, probe.SelStart()) << "position " << i;
        EXPECT_EQ(range.end, probe.SelEnd()) << "position " << i;
    }
    // Asking moves nothing.
    EXPECT_EQ(doc.Caret(), doc.TextLength());
    EXPECT_EQ(doc.Anchor(), doc.TextLength());
}

TEST(ReplaceSel, TextTakenFromTheDocumentItself) {
    RichEditDocument doc(ResultBaseFormat());
    doc.ReplaceSel(Sjis("ab■"));
    // The selected text is a view into the document's own storage.
    doc.SetSelection(0, 4);
    const std::string_view own = doc.SelText();
    doc.SetSelection(1, 2);
    // The source lies in the storage this call changes. The "b" at position 1 gives way to the
    // four bytes of "ab■", which makes "a" + "ab■" + "■" and puts the caret at 1 + 4 = 5.
    doc.ReplaceSel(own);
    EXPECT_EQ(doc.Text(), Sjis("aab■■"));
    EXPECT_EQ(doc.Caret(), 5);
}

TEST(ReplaceSel, StringsThatNeedNoNormalisingAreStoredAsGiven) {
    const struct {
        std::string in, stored;
    } cases[] = {
        {Sjis("■■"), Sjis("■■")},
        {"plain", "plain"},
        {std::string("\x81", 1), "?"},          // a lead byte at the end
        {std::string("\x81\x7f", 2), "?\x7f"},  // a lead byte without a valid second byte
        {"a\nb", "a\r\nb"},
        {std::string("a\0b", 3), "a"},
    };
    for (const auto& c : cases) {
        RichEditDocument doc(ResultBaseFormat());
        doc.ReplaceSel(c.in);
        EXPECT_EQ(doc.Text(), c.stored) << c.in;
        EXPECT_EQ(doc.Caret(), doc.TextLength()) << c.in;
    }
}

// Classes and formats share storage; neither may disturb the other.
TEST(CellFormats, EveryCombinationOfAutoBitsBesideEveryByteClass) {
    RichEditDocument doc(ResultBaseFormat());
    doc.ReplaceSel(Sjis("a■\r\nb"));
    const RichEditDocument::ByteClass classes[] = {
        RichEditDocument::kSingle, RichEditDocument::kLead, RichEditDocument::kTrail,
        RichEditDocument::kCr,     RichEditDocument::kLf,   RichEditDocument::kSingle};
    const struct {
        uint32_t mask, effects;
        ColorRef text, back;
    } cases[] = {
        {kColorMasks, 0, 0x01020304, 0xFFFFFFFF},
        {kColorMasks, kCfeAutoColor, 0x00ABCDEF, 0x00000001},
        {kColorMasks, kCfeAutoBackColor, 0, 0x80000000},
        {kColorMasks, kCfeAutoColor | kCfeAutoBackColor, 0x7F7F7F7F, 0},
        {kCfmBackColor, 0, 0x11111111, 0x22222222},  // the text colour stays
    };
    // Carried from case to case, because a format call changes only what its mask names: the last
    // case keeps text colour 0x7F7F7F7F and its automatic bit from the case before.
    CellFormat expected = doc.FormatAt(0);
    for (const auto& c : cases) {
        doc.SetSelection(0, doc.TextLength());
        CharFormat2A f = ZeroCharFormat();
        f.cbSize = sizeof f;
        f.dwMask = c.mask;
        f.dwEffects = c.effects;
        f.crTextColor = c.text;
        f.crBackColor = c.back;
        doc.SetSelectionFormat(f);
        if (c.mask & kCfmColor) {
            expected.text = c.text;
            expected.effects = (expected.effects & ~kCfeAutoColor) | (c.effects & kCfeAutoColor);
        }
        expected.back = c.back;
        expected.effects =
            (expected.effects & ~kCfeAutoBackColor) | (c.effects & kCfeAutoBackColor);
        for (int32_t i = 0; i < doc.TextLength(); ++i) {
            EXPECT_EQ(doc.ClassAt(i), classes[i]) << i;
            EXPECT_EQ(doc.FormatAt(i), expected) << i;
        }
        // Text typed in the middle takes the insertion format, bits included.
        doc.SetSelStart(1);
        doc.ReplaceSel("x");
        EXPECT_EQ(doc.FormatAt(1), expected);
        EXPECT_EQ(doc.ClassAt(1), RichEditDocument::kSingle);
        EXPECT_EQ(doc.ClassAt(2), RichEditDocument::kLead);
        // Takes the x out again, since classes describes only the six original positions and the
        // next case walks the document against it.
        doc.SetSelection(1, 2);
        doc.ReplaceSel("");
    }
}

}  // namespace
}  // namespace kolvara
