/*
 * Drives RichEditDocument the way an edit control is used: set a selection, replace or format it,
 * then read back text, byte classes, formats, line starts and caret. Text is held as Shift-JIS
 * bytes and positions count bytes, so ■ takes two positions and a line break, stored as CR LF, two
 * more. A selection end never stays inside either pair. Several tests compare a fast or direct way
 * with the plain sequence of edits, and the last one makes allocations fail one by one to show
 * that an edit happens completely or not at all.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "convert/ConvertRun.h"
#include "result/RichEditDocument.h"
#include "support/FailingAllocation.h"

namespace kolvara {
namespace {

using test::Sjis;

// Every TEST_F gets its own instance, so each test begins with an empty document in the base
// format.
class DocumentTest : public ::testing::Test {
  protected:
    RichEditDocument doc{ResultBaseFormat()};
    // Moves the selection of doc as a side effect. The length that comes back can differ from 1,
    // because the ends are moved to character boundaries after they are set.
    int32_t OnePositionLength(int32_t i) {
        doc.SetSelStart(i);
        doc.SetSelLength(1);
        return doc.SelLength();
    }
};

TEST_F(DocumentTest, OnePositionSelectionAtLineBreaksAndTwoByteCharacters) {
    doc.ReplaceSel(Sjis("a■\r\nb"));
    ASSERT_EQ(doc.Text(), "a\x81\xa1\r\nb");
    // a, lead of ■, trail of ■, CR, LF, b
    const int32_t expected[] = {1, 2, 2, 0, 0, 1};
    // At position 2, the trail byte, the start goes back to 1 and the end goes on to 3, which
    // gives 2. At 3 the end would fall between CR and LF and goes back to 3, which gives 0.
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(OnePositionLength(i), expected[i]) << "position " << i;
    doc.SetSelStart(3);
    doc.SetSelLength(1);
    EXPECT_EQ(doc.SelStart(), 3);  // an end inside the break moves back to its CR
}

TEST_F(DocumentTest, ReplaceSelWritesEveryLineBreakAsCrLfAndStopsAtNul) {
    // The explicit length of 13 carries the NUL and "tail" into the call; a plain literal would
    // end at the NUL by itself.
    doc.ReplaceSel(std::string("x\ny\rz\r\nw\0tail", 13));
    EXPECT_EQ(doc.Text(), "x\r\ny\r\nz\r\nw");
    EXPECT_EQ(doc.LineCount(), 4);
    EXPECT_EQ(doc.LineStart(3), 9);
    EXPECT_EQ(doc.LineEnd(0), 1);
    EXPECT_EQ(doc.Caret(), doc.TextLength());
}

TEST_F(DocumentTest, InsertionTakesCaretFormatAndReplacesSelection) {
    CharFormat2A red;
    red.cbSize = sizeof red;
    // With nothing selected this reads the format that the next insertion takes, which starts with
    // both automatic colour bits set.
    doc.GetSelectionFormat(red);
    EXPECT_EQ(red.dwEffects & (kCfeAutoColor | kCfeAutoBackColor),
              kCfeAutoColor | kCfeAutoBackColor);
    red.dwMask = kColorMasks;
    // The mask names the properties to change and the effects give their new bits. Zero here
    // switches the automatic colours off, so that the explicit ones count.
    red.dwEffects = 0;
    red.crTextColor = red.crBackColor = 0x0000FF;
    doc.SetSelectionFormat(red);
    doc.ReplaceSel("abc");
    doc.SetSelection(1, 2);
    doc.ReplaceSel("XY");  // replacing takes the first selected character's format
    EXPECT_EQ(doc.Text(), "aXYc");
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(doc.FormatAt(i).back, 0x0000FFu);
    // The caret ends behind the inserted text: 1 + 2 bytes.
    EXPECT_EQ(doc.Caret(), 3);

    CharFormat2A got;
    got.cbSize = sizeof got;
    doc.SetSelection(0, 4);
    doc.GetSelectionFormat(got);
    // 84 bytes is the size of CHARFORMAT2A in the Windows headers, so this also pins the layout of
    // the structure.
    EXPECT_EQ(got.cbSize, 84u);
    EXPECT_EQ(got.crTextColor, 0x0000FFu);
    EXPECT_EQ(got.dwEffects & kCfeAutoColor, 0u);
    EXPECT_TRUE(got.dwMask & kCfmColor);
    EXPECT_STREQ(got.szFaceName, Sjis("ＭＳ Ｐゴシック").c_str());
}

TEST_F(DocumentTest, MixedSelectionClearsTheColourMask) {
    doc.ReplaceSel("ab");
    CharFormat2A f;
    f.cbSize = sizeof f;
    // Only "b" gets an explicit text colour. The selection of both characters then has no single
    // text colour and loses that mask bit, while the background is still the same in both and
    // keeps its bit.
    doc.SetSelection(1, 2);
    doc.GetSelectionFormat(f);
    f.dwMask = kCfmColor;
    f.dwEffects = 0;
    f.crTextColor = 0x123456;
    doc.SetSelectionFormat(f);
    doc.SetSelection(0, 2);
    doc.GetSelectionFormat(f);
    EXPECT_FALSE(f.dwMask & kCfmColor);
    EXPECT_TRUE(f.dwMask & kCfmBackColor);
}

TEST_F(DocumentTest, EditsInTheMiddleKeepLinesAndClassesRight) {
    doc.ReplaceSel(Sjis("■■\r\n■■\r\n"));
    // The bytes are ■ 0-1, ■ 2-3, break 4-5, ■ 6-7, ■ 8-9, break 10-11. Removing 2 to 8 and
    // putting one break in its place leaves ■ 0-1, break 2-3, ■ 4-5, break 6-7, which the checks
    // below rely on.
    doc.SetSelection(2, 8);  // from the second ■ of line 0 to the second ■ of line 1
    EXPECT_EQ(doc.SelText(), Sjis("■\r\n■"));
    doc.ReplaceSel("\n");
    EXPECT_EQ(doc.Text(), Sjis("■\r\n■\r\n"));
    EXPECT_EQ(doc.LineCount(), 3);
    EXPECT_EQ(doc.LineFromPosition(4), 1);
    EXPECT_EQ(doc.ClassAt(2), RichEditDocument::kCr);
    EXPECT_EQ(doc.ClassAt(5), RichEditDocument::kTrail);
    doc.SetSelection(0, doc.TextLength());
    doc.ReplaceSel("");
    EXPECT_EQ(doc.TextLength(), 0);
    EXPECT_EQ(doc.LineCount(), 1);
}

TEST_F(DocumentTest, CaretMovesByWholeCharacters) {
    doc.ReplaceSel(Sjis("a■\r\n"));
    EXPECT_EQ(doc.NextCharBoundary(1), 3);
    EXPECT_EQ(doc.NextCharBoundary(3), 5);
    EXPECT_EQ(doc.PrevCharBoundary(5), 3);
    EXPECT_EQ(doc.PrevCharBoundary(3), 1);
    // The anchor comes first and may lie behind the caret. Each end is moved back to the start of
    // the pair it falls into.
    doc.SetSelection(4, 2);  // anchor inside the break, caret inside ■
    EXPECT_EQ(doc.Anchor(), 3);
    EXPECT_EQ(doc.Caret(), 1);
}

TEST_F(DocumentTest, RangeCopyIsADocumentOfItsOwn) {
    doc.ReplaceSel(Sjis("■a\r\n■\r\n\r\nb"));
    CharFormat2A red = ResultBaseFormat();
    red.dwMask = kColorMasks;
    red.dwEffects = 0;
    red.crTextColor = red.crBackColor = 0x0000FF;
    doc.SetSelection(2, 7);
    doc.SetSelectionFormat(red);
    const struct {
        // The 12 bytes are ■ 0-1, a 2, break 3-4, ■ 5-6, breaks 7-8 and 9-10, b 11. The ranges
        // cover the whole text, nothing, exactly the coloured part, a lone break, a piece ending
        // in an empty line, and one beginning with a break.
        int32_t start, end;
    } ranges[] = {{0, doc.TextLength()}, {0, 0}, {2, 7}, {3, 5}, {5, 11}, {9, doc.TextLength()}};
    for (const auto& r : ranges) {
        const RichEditDocument copy(doc, r.start, r.end);
        // What pasting the same piece into an empty document gives.
        RichEditDocument pasted(ResultBaseFormat());
        pasted.ReplaceSelFormatted(doc.Copy(r.start, r.end));
        EXPECT_EQ(copy.Copy(0, copy.TextLength()), doc.Copy(r.start, r.end)) << r.start;
        ASSERT_EQ(copy.LineCount(), pasted.LineCount()) << r.start;
        for (int32_t k = 0; k < copy.LineCount(); ++k)
            EXPECT_EQ(copy.LineStart(k), pasted.LineStart(k)) << r.start << " line " << k;
        for (int32_t i = 0; i < copy.TextLength(); ++i)
            EXPECT_EQ(copy.ClassAt(i), pasted.ClassAt(i)) << r.start << " at " << i;
        // Unlike a paste, which leaves the caret behind the text, a range copy starts with the
        // caret at 0 and records no history.
        EXPECT_EQ(copy.Caret(), 0);
        EXPECT_FALSE(copy.History().Recording());
    }
}

TEST_F(DocumentTest, EmptyDocument) {
    EXPECT_EQ(doc.Text(), "");
    // Positions past the end are cut back to the text length, here 0.
    doc.SetSelStart(5);
    doc.SetSelLength(3);
    EXPECT_EQ(doc.SelStart(), 0);
    EXPECT_EQ(doc.SelLength(), 0);
    EXPECT_EQ(doc.LineCount(), 1);
}

// A row of cells the long way: each cell's colours on the empty selection, then the text.
void AppendCellByCell(RichEditDocument& doc, std::string_view text,
                      const std::vector<ColorRef>& colours) {
    for (const ColorRef c : colours) {
        CharFormat2A f;
        f.cbSize = sizeof f;
        // Reading first fills in the remaining fields; the mask set next limits the change to the
        // two colours.
        doc.GetSelectionFormat(f);
        f.dwMask = kColorMasks;
        f.dwEffects = 0;
        f.crTextColor = f.crBackColor = c;
        // The colours reach the text only through the insertion format, so the caller must have
        // nothing selected. Otherwise this would recolour the selection.
        doc.SetSelectionFormat(f);
        doc.ReplaceSel(text);
    }
}

void ExpectSameDocument(const RichEditDocument& a, const RichEditDocument& b,
                        const std::string& name) {
    // Equal texts are required before the loop, since its positions are taken from a and used on b
    // as well. A failed ASSERT leaves only this helper, and the caller goes on with its next case.
    ASSERT_EQ(a.Text(), b.Text()) << name;
    for (int32_t i = 0; i < a.TextLength(); ++i) {
        ASSERT_EQ(a.FormatAt(i), b.FormatAt(i)) << name << " at " << i;
        ASSERT_EQ(a.ClassAt(i), b.ClassAt(i)) << name << " at " << i;
    }
    EXPECT_EQ(a.InsertionFormat(), b.InsertionFormat()) << name;
    EXPECT_EQ(a.Caret(), b.Caret()) << name;
    EXPECT_EQ(a.Anchor(), b.Anchor()) << name;
    EXPECT_EQ(a.LineCount(), b.LineCount()) << name;
}

TEST(AppendCells, GivesTheDocumentThatCellByCellGives) {
    // The first two colours are equal, so neighbouring cells of the same format are covered too.
    const std::vector<ColorRef> colours{0x112233, 0x112233, 0x0000FF, 0xFFFFFF};
    const struct {
        const char* name;
        std::string before;  // text already there, in the base format
        std::string text;
        size_t count;
    } cases[] = {
        {"two-byte string", "", Sjis("■"), 4},
        {"single bytes", "", "ab", 3},
        {"mixed, after a line", Sjis("x\r\n"), Sjis("a■b"), 4},
        {"no cell", "", Sjis("■"), 0},
    };
    for (const auto& c : cases) {
        RichEditDocument fast(ResultBaseFormat());
        RichEditDocument slow(ResultBaseFormat());
        fast.ReplaceSel(c.before);
        slow.ReplaceSel(c.before);
        // Takes the first count colours. With a count of 0 the call still has to succeed and leave
        // the document unchanged.
        const std::vector<ColorRef> cells(colours.begin(), colours.begin() + c.count);
        ASSERT_TRUE(fast.AppendCells(c.text, cells.data(), cells.size())) << c.name;
        AppendCellByCell(slow, c.text, cells);
        // The line break that ends a row takes the caret's format in both.
        fast.ReplaceSel("\r\n");
        slow.ReplaceSel("\r\n");
        ExpectSameDocument(fast, slow, c.name);
    }
}

// A refusal has to leave text, selection and insertion format untouched, because the caller then
// writes the same cells the slow way from that state.
TEST(AppendCells, LeavesWhatItCannotDoAtOnceToTheCaller) {
    const ColorRef red = 0x0000FF;
    const struct {
        const char* name;
        std::function<void(RichEditDocument&)> prepare;
        std::string text;
    } cases[] = {
        {"caret not at the end", [](RichEditDocument& d) { d.SetSelStart(1); }, "a"},
        {"text selected", [](RichEditDocument& d) { d.SetSelection(0, 2); }, "a"},
        {"history recorded", [](RichEditDocument& d) { d.StartHistory(); }, "a"},
        {"line break in the string", [](RichEditDocument&) {}, "a\r\n"},
        {"lead byte alone", [](RichEditDocument&) {}, "a\x81"},
        {"empty string", [](RichEditDocument&) {}, ""},
    };
    for (const auto& c : cases) {
        RichEditDocument doc(ResultBaseFormat());
        doc.ReplaceSel("xyz");
        c.prepare(doc);
        // A copy with storage of its own, so later changes to doc cannot show up in it.
        const RichEditDocument before(doc, 0, doc.TextLength());
        const int32_t anchor = doc.Anchor();
        const int32_t caret = doc.Caret();
        EXPECT_FALSE(doc.AppendCells(c.text, &red, 1)) << c.name;
        EXPECT_EQ(doc.Text(), before.Text()) << c.name;
        EXPECT_EQ(doc.Anchor(), anchor) << c.name;
        EXPECT_EQ(doc.Caret(), caret) << c.name;
        // All of "xyz" has the base format, so the first character's format is also the insertion
        // format expected here.
        EXPECT_EQ(doc.InsertionFormat(), before.FormatAt(0)) << c.name;
    }
}

TEST(OnePositionRange, EqualsSelectingOnePosition) {
    RichEditDocument doc(ResultBaseFormat());
    // ｱ is a single byte in Shift-JIS, and the trail byte of 表 has the value of a backslash, so
    // bytes cannot be classified by value alone. The two breaks in a row add an empty line.
    doc.ReplaceSel(Sjis("a■\r\n\r\nｱ表<") + "\r\n" + Sjis("■"));
    // The selecting is done on a copy, so the checks at the end can show that doc itself never
    // moved.
    RichEditDocument probe = doc;
    // Starts below 0 and goes beyond the end, so positions outside the text have to be limited in
    // the same way by both.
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
    // The view has to be used before the text changes. Moving the selection keeps it valid, but
    // ReplaceSel shifts and may reallocate the bytes it points at, so the call must cope with a
    // source inside its own storage.
    const std::string_view own = doc.SelText();
    doc.SetSelection(1, 2);
    doc.ReplaceSel(own);
    // "b" gives way to the four bytes "ab■" while the old ■ stays behind them. The caret is at 1 +
    // 4 = 5.
    EXPECT_EQ(doc.Text(), Sjis("aab■■"));
    EXPECT_EQ(doc.Caret(), 5);
}

TEST(ReplaceSel, StringsThatNeedNoNormalisingAreStoredAsGiven) {
    const struct {
        // A lead byte is stored only together with a valid second byte; otherwise it becomes "?"
        // and the byte after it is kept. That way every lead in the document has its trail.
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
    // One class for each of the six bytes: a, the two halves of ■, CR, LF, b.
    const RichEditDocument::ByteClass classes[] = {
        RichEditDocument::kSingle, RichEditDocument::kLead, RichEditDocument::kTrail,
        RichEditDocument::kCr,     RichEditDocument::kLf,   RichEditDocument::kSingle};
    const struct {
        uint32_t mask, effects;
        // Some colours use the top byte as well, so all 32 bits have to come back and none may be
        // taken for flags.
        ColorRef text, back;
    } cases[] = {
        {kColorMasks, 0, 0x01020304, 0xFFFFFFFF},
        {kColorMasks, kCfeAutoColor, 0x00ABCDEF, 0x00000001},
        {kColorMasks, kCfeAutoBackColor, 0, 0x80000000},
        {kColorMasks, kCfeAutoColor | kCfeAutoBackColor, 0x7F7F7F7F, 0},
        {kCfmBackColor, 0, 0x11111111, 0x22222222},  // the text colour stays
    };
    // Carried from case to case as a running model. In the last case, which leaves the text colour
    // out of the mask, the text colour and its automatic bit must still be those of the case
    // before.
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
        // Unconditional, since every case sets the background.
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
        // Takes the "x" out again, so that the next case finds the six bytes that classes
        // describes.
        doc.SetSelection(1, 2);
        doc.ReplaceSel("");
    }
}

}  // namespace
}  // namespace kolvara

namespace kolvara {
namespace {

// Everything a reader of the document can see.
struct DocumentState {
    FormattedText content;
    // Kept apart from the text, so that line starts which no longer match it are noticed.
    std::vector<int32_t> lineStarts;
    int32_t anchor, caret;
    CellFormat insertion;
    bool canUndo, canRedo;
    // Shows a history record left behind by a failed edit even where canUndo and canRedo are
    // unchanged.
    size_t historyBytes;
    // Compares every member, so a field added to this type is covered without further work.
    bool operator==(const DocumentState&) const = default;

    explicit DocumentState(const RichEditDocument& d)
        : content(d.Copy(0, d.TextLength())),
          anchor(d.Anchor()),
          caret(d.Caret()),
          insertion(d.InsertionFormat()),
          canUndo(d.CanUndo()),
          canRedo(d.CanRedo()),
          historyBytes(d.History().Bytes()) {
        for (int32_t k = 0; k < d.LineCount(); ++k) lineStarts.push_back(d.LineStart(k));
    }
};

// Two rows of coloured cells and an edit already in the history, held in
// storage of exactly its size (a copy of a range), so that the next edit has
// to grow every part of it.
RichEditDocument EditedDocument() {
    RichEditDocument made(ResultBaseFormat());
    for (int row = 0; row < 2; ++row) {
        // Five cells of two bytes and a break make 12 bytes a row, 24 in all.
        for (int cell = 0; cell < 5; ++cell)
            AppendColoredText(made, Sjis("■"), 0x102030u * (cell + 1), 0x302010u * (row + 1));
        made.ReplaceSel("\r\n");
    }
    RichEditDocument doc(made, 0, made.TextLength());
    doc.StartHistory();
    // "ab" goes in behind the second cell and makes 26 bytes. Bytes 10 to 14 are then the last
    // cell of the first row with its line break, and "Q" in their place leaves 23.
    doc.SetSelStart(4);
    doc.ReplaceSel("ab", EditKind::kTyping);
    doc.SetSelection(10, 14);
    doc.ReplaceSel("Q");
    doc.SetSelection(2, 14);
    return doc;
}

TEST(DocumentMemory, EveryEditThatRunsOutOfMemoryLeavesTheDocumentAsItWas) {
    FormattedText pasted;
    pasted.text = Sjis("x■\r\ny");
    // One format for each byte, not for each character: six for this text.
    pasted.formats.assign(pasted.text.size(), CellFormat{0, 0x0000FF, 0x00FF00});
    const auto none = [](RichEditDocument&) {};
    const struct {
        const char* name;
        std::function<void(RichEditDocument&)> prepare;  // before the state is taken
        std::function<void(RichEditDocument&)> edit;     // the one edit that may fail
    } edits[] = {
        {"typing over the selection", none,
         [](RichEditDocument& d) { d.ReplaceSel("z", EditKind::kTyping); }},
        {"typing on, joined with the typing before", [](RichEditDocument& d) { d.SetSelStart(6); },
         [](RichEditDocument& d) { d.ReplaceSel(Sjis("■■■■■■■■"), EditKind::kTyping); }},
        {"text with line breaks", none, [](RichEditDocument& d) { d.ReplaceSel("1\r\n2\n3\r4"); }},
        {"deleting, joined with the deleting before",
         [](RichEditDocument& d) {
             d.SetSelection(20, 24);
             d.ReplaceSel("", EditKind::kDeleting);
             d.SetSelection(16, 20);
         },
         [](RichEditDocument& d) { d.ReplaceSel("", EditKind::kDeleting); }},
        {"pasting with formats", none, [&](RichEditDocument& d) { d.ReplaceSelFormatted(pasted); }},
        {"colouring the selection", none,
         [](RichEditDocument& d) {
             CharFormat2A f = ZeroCharFormat();
             f.dwMask = kColorMasks;
             f.crTextColor = f.crBackColor = 0x00AA00;
             d.SetSelectionFormat(f);
         }},
        {"undoing", none, [](RichEditDocument& d) { d.Undo(); }},
        {"redoing", [](RichEditDocument& d) { d.Undo(); }, [](RichEditDocument& d) { d.Redo(); }},
        {"a row of cells at the end",
         [](RichEditDocument& d) {
             // AppendCells refuses a document that records history, so the document is replaced by
             // a copy without one. The caret of such a copy is at 0 and has to be moved to the
             // end, the only place where cells can be appended.
             d = RichEditDocument(d, 0, d.TextLength());  // no history: the fast way
             d.SetSelStart(d.TextLength());
         },
         [](RichEditDocument& d) {
             const ColorRef colours[3] = {1, 2, 3};
             // A result of false would mean that the fast way was not taken and nothing was
             // tested. When an allocation fails, the exception leaves the lambda before this
             // check.
             ASSERT_TRUE(d.AppendCells(Sjis("■"), colours, 3));
         }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        int failures = 0;
        // Each round lets a later allocation fail. An edit with three of them throws for n = 0, 1
        // and 2, passes for n = 3 and ends the loop with failures at 3.
        for (size_t n = 0;; ++n) {
            // Built anew each round, because the checks further down change the document.
            RichEditDocument doc = EditedDocument();
            e.prepare(doc);
            // Taken before the failures begin, since collecting the state allocates memory too.
            const DocumentState before(doc);
            bool threw = false;
            {
                // Limited to this block, so that the comparison and the later edit can allocate
                // again.
                const test::FailingAllocations failing(n);
                try {
                    e.edit(doc);
                } catch (const std::bad_alloc&) {
                    threw = true;
                }
            }
            if (!threw) break;  // every allocation of the edit has failed once
            ++failures;
            ASSERT_TRUE(DocumentState(doc) == before) << "allocation " << n;
            // The document still works.
            doc.SetSelStart(doc.TextLength());
            // Goes through a complete edit after the failure, which would bring out damage that
            // the compared state does not show.
            doc.ReplaceSel("ok");
            ASSERT_EQ(doc.Text().substr(doc.Text().size() - 2), "ok");
        }
        // Without this check, an edit that never allocated would pass with nothing compared.
        EXPECT_GT(failures, 0) << "the edit allocated nothing";
    }
}

}  // namespace
}  // namespace kolvara
