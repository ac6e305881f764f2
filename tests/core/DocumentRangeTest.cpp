#include <gtest/gtest.h>

#include "TestSupport.h"
#include "result/RichEditDocument.h"

namespace kolvara {
namespace {

using test::Sjis;

TEST(OnePositionRange, EqualsSelectingOnePosition) {
    RichEditDocument doc(ResultBaseFormat());
    doc.ReplaceSel(Sjis("a■\r\n\r\nｱ表<") + "\r\n" + Sjis("■"));
    RichEditDocument probe = doc;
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

}  // namespace
}  // namespace kolvara
