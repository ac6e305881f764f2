// Undo and redo of a result document's edits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "convert/ConvertRun.h"
#include "result/RichEditDocument.h"

namespace kolvara {
namespace {

using test::Sjis;

constexpr ColorRef kRed = 0x0000FF;
constexpr ColorRef kBlue = 0xFF0000;
constexpr ColorRef kGreen = 0x00FF00;

// Everything an undo must put back: the bytes, every position's format and
// byte class, and where the lines start.
struct State {
    std::string text;
    std::vector<CellFormat> formats;
    std::vector<int> classes;
    std::vector<int32_t> lineStarts;
    bool operator==(const State&) const = default;
};

State Snapshot(const RichEditDocument& doc) {
    State s;
    s.text = doc.Text();
    for (int32_t i = 0; i < doc.TextLength(); ++i) {
        s.formats.push_back(doc.FormatAt(i));
        s.classes.push_back(doc.ClassAt(i));
    }
    for (int32_t k = 0; k < doc.LineCount(); ++k) s.lineStarts.push_back(doc.LineStart(k));
    return s;
}

// Counts steps until Undo returns false, which leaves the document at the oldest state the history
// can reach, with the undone steps ready for Redo.
int UndoAll(RichEditDocument& doc) {
    int steps = 0;
    while (doc.Undo()) ++steps;
    return steps;
}

class EditHistoryTest : public ::testing::Test {
  protected:
    // "■■" red, CR LF, "■" blue, "a" in automatic colours, CR LF, "■■" green.
    void SetUp() override {
        // Positions after set-up: red ■■ 0 to 3, CR LF 4 and 5, blue ■ 6 and 7, "a" 8, CR LF 9 and
        // 10, green ■■ 11 to 14. The caret ends at 15, and the tests below rely on these numbers.
        AppendColoredText(doc, Sjis("■■\r\n"), kRed, kRed);
        AppendColoredText(doc, Sjis("■"), kBlue, kBlue);
        // With nothing selected this sets the format for the next insertion; without it the "a"
        // would come out blue.
        doc.SetSelectionFormat(ResultBaseFormat());
        doc.ReplaceSel("a\r\n");
        AppendColoredText(doc, Sjis("■■"), kGreen, kGreen);
        // Starting only now keeps the set-up out of the history, so UndoAll stops at exactly this
        // text.
        doc.StartHistory();
    }
    static CharFormat2A Colours(ColorRef text, ColorRef back) {
        CharFormat2A f = ResultBaseFormat();
        f.dwMask = kColorMasks;
        f.dwEffects = 0;
        f.crTextColor = text;
        f.crBackColor = back;
        return f;
    }
    // Sends one ReplaceSel per character, as separate key presses would, so joining them is left
    // to the history. A byte from 0x80 up is taken together with the one after it, so pass only
    // ASCII and two-byte characters, not half-width katakana.
    void Type(const std::string& cp932) {
        for (size_t i = 0; i < cp932.size();) {
            const size_t n = static_cast<unsigned char>(cp932[i]) >= 0x80 ? 2 : 1;
            doc.ReplaceSel(cp932.substr(i, n), EditKind::kTyping);
            i += n;
        }
    }
    // Selects back to the previous character boundary first, so a two-byte character goes as a
    // whole, and marks the removal kDeleting so that neighbouring ones can join.
    void Backspace() {
        doc.SetSelection(doc.PrevCharBoundary(doc.Caret()), doc.Caret());
        doc.ReplaceSel("", EditKind::kDeleting);
    }
    void Delete() {
        doc.SetSelection(doc.Caret(), doc.NextCharBoundary(doc.Caret()));
        doc.ReplaceSel("", EditKind::kDeleting);
    }

    RichEditDocument doc{ResultBaseFormat()};
};

TEST(EditHistory, NothingIsRecordedBeforeTheHistoryStarts) {
    // A conversion fills a new document; its inserts are not edits to undo.
    RichEditDocument doc(ResultBaseFormat());
    AppendColoredText(doc, Sjis("■■\r\n"), kRed, kRed);
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_FALSE(doc.Undo());
    EXPECT_EQ(doc.History().Bytes(), 0u);
    doc.StartHistory();
    doc.ReplaceSel("x");
    EXPECT_TRUE(doc.CanUndo());
    EXPECT_TRUE(doc.Undo());
    EXPECT_EQ(doc.Text(), Sjis("■■\r\n"));
    EXPECT_FALSE(doc.CanUndo());
}

TEST_F(EditHistoryTest, UndoRestoresTheExactDocumentAndRedoReplaysIt) {
    RichEditDocument source(ResultBaseFormat());
    AppendColoredText(source, Sjis("■"), kGreen, kRed);
    source.ReplaceSel("\r\n");
    AppendColoredText(source, "z", kBlue, kGreen);
    const FormattedText pasted = source.Copy(0, source.TextLength());

    const struct {
        const char* name;
        std::function<void()> edit;
    } edits[] = {
        {"typing inside a red run",
         [&] {
             doc.SetSelStart(2);
             Type("xy");
         }},
        {"a selection across lines replaced by two lines",
         [&] {
             // Positions count in the text the earlier edits left: after "xy" the second red ■
             // starts at 4 and the blue one at 8. The replacement is stored as "Z\r\nW", so the
             // next edit finds its CR LF at 5 and 6.
             doc.SetSelection(4, 9);
             doc.ReplaceSel("Z\nW");
         }},
        {"a line break deleted",
         [&] {
             doc.SetSelection(5, 7);
             doc.ReplaceSel("");
         }},
        {"a coloured piece pasted over a selection",
         [&] {
             doc.SetSelection(1, 6);
             doc.ReplaceSelFormatted(pasted);
         }},
        {"colours set on a range",
         [&] {
             doc.SetSelection(0, 4);
             doc.SetSelectionFormat(Colours(kGreen, kBlue));
         }},
        {"everything deleted",
         [&] {
             doc.SetSelection(0, doc.TextLength());
             doc.ReplaceSel("");
         }},
    };
    // states[k] is the document after k edits, one entry more than edits has, so undoing edits[k -
    // 1] must lead back to states[k - 1] and redoing it to states[k].
    std::vector<State> states{Snapshot(doc)};
    for (const auto& e : edits) {
        e.edit();
        states.push_back(Snapshot(doc));
        ASSERT_NE(states.back(), states[states.size() - 2]) << e.name << " changed nothing";
    }
    for (size_t k = std::size(edits); k > 0; --k) {
        ASSERT_TRUE(doc.Undo()) << edits[k - 1].name;
        EXPECT_EQ(Snapshot(doc), states[k - 1]) << "undo of " << edits[k - 1].name;
    }
    EXPECT_FALSE(doc.Undo());
    for (size_t k = 1; k <= std::size(edits); ++k) {
        ASSERT_TRUE(doc.Redo()) << edits[k - 1].name;
        EXPECT_EQ(Snapshot(doc), states[k]) << "redo of " << edits[k - 1].name;
    }
    EXPECT_FALSE(doc.Redo());
}

TEST_F(EditHistoryTest, UndoSelectsWhatCameBackAndRedoPutsTheCaretBehindTheChange) {
    doc.SetSelection(2, 6);  // the second red ■ and the CR LF
    doc.ReplaceSel("X");
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(doc.SelStart(), 2);
    EXPECT_EQ(doc.SelEnd(), 6);
    // Redo replaces positions 2 to 6 with one byte again, so the caret lands at 2 + 1 = 3 with
    // nothing selected.
    ASSERT_TRUE(doc.Redo());
    EXPECT_EQ(doc.SelLength(), 0);
    EXPECT_EQ(doc.Caret(), 3);

    // Undoing a pure insertion leaves the caret where the text began.
    doc.SetSelStart(0);
    doc.ReplaceSel("abc");
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(doc.SelLength(), 0);
    EXPECT_EQ(doc.Caret(), 0);
}

TEST_F(EditHistoryTest, TypingAndDeletingJoinIntoSingleSteps) {
    const State start = Snapshot(doc);
    const struct {
        const char* name;
        std::function<void()> edits;
        int steps;
    } cases[] = {
        {"typing", [&] { Type(Sjis("ab■c")); }, 1},
        {"typing over a selection",
         [&] {
             doc.SetSelection(0, 4);
             Type("abc");
         },
         1},
        {"typing, then the caret set elsewhere and back",
         [&] {
             Type("ab");
             const int32_t caret = doc.Caret();
             // The caret returns to the spot where "ab" ended, so position alone would let "c"
             // join; the seals are what make it a second step.
             doc.SealUndoStep();
             doc.SetSelStart(0);
             doc.SealUndoStep();
             doc.SetSelStart(caret);
             Type("c");
         },
         2},
        {"typing in two places",
         [&] {
             // No seal here: the insertion at 0 does not continue from the end of "ab", and that
             // is enough to begin a new step.
             Type("ab");
             doc.SetSelStart(0);
             Type("c");
         },
         2},
        {"backspaces",
         [&] {
             doc.SetSelStart(7);
             Backspace();
             Backspace();
             Backspace();
         },
         1},
        {"deletes",
         [&] {
             doc.SetSelStart(0);
             Delete();
             Delete();
             Delete();
         },
         1},
        {"backspace, then typing",
         [&] {
             // Kinds do not mix: both edits happen at the same spot, yet kDeleting followed by
             // kTyping gives two steps.
             Backspace();
             Type("x");
         },
         2},
        {"typing, then backspace",
         [&] {
             Type("xy");
             Backspace();
         },
         2},
        {"two pastes",
         [&] {
             // An edit given no kind stands alone, so neither the adjacent paste here nor the
             // adjacent typing in the next case joins it.
             doc.ReplaceSel("a");
             doc.ReplaceSel("b");
         },
         2},
        {"typing after a paste",
         [&] {
             doc.ReplaceSel("a");
             Type("b");
         },
         2},
    };
    for (const auto& c : cases) {
        doc.SetSelStart(2);
        doc.SealUndoStep();
        c.edits();
        EXPECT_EQ(UndoAll(doc), c.steps) << c.name;
        EXPECT_EQ(Snapshot(doc), start) << c.name;
        // Replaying must keep the step boundaries, neither merging nor splitting them, so the
        // second count has to match the first.
        while (doc.Redo()) {
        }
        EXPECT_EQ(UndoAll(doc), c.steps) << c.name << " after redo";
        doc.StartHistory();
    }
}

TEST_F(EditHistoryTest, AnEditAfterUndoForgetsTheRedoSteps) {
    doc.ReplaceSel("a");
    doc.ReplaceSel("b");
    ASSERT_TRUE(doc.Undo());
    EXPECT_TRUE(doc.CanRedo());
    doc.ReplaceSel("c");
    EXPECT_FALSE(doc.CanRedo());
    EXPECT_FALSE(doc.Redo());
    EXPECT_EQ(UndoAll(doc), 2);
}

TEST_F(EditHistoryTest, MemoryStaysWithinTheLimit) {
    // A limit that holds two steps of 100 removed positions, not three.
    constexpr size_t kPerPosition = 1 + sizeof(CellFormat);
    // A removed position costs its byte and its CellFormat. The 50 spare bytes are fewer than the
    // 100 positions of a third step need, so that step pushes the oldest one out.
    const size_t limit = 2 * (sizeof(EditHistory::Step) + 100 * kPerPosition) + 50;
    doc.SetSelection(0, doc.TextLength());
    doc.ReplaceSel(std::string(400, 'q'));
    doc.StartHistory(limit);
    std::vector<State> states{Snapshot(doc)};
    for (int i = 0; i < 3; ++i) {
        doc.SetSelection(0, 100);
        doc.ReplaceSel("");
        states.push_back(Snapshot(doc));
        EXPECT_LE(doc.History().Bytes(), limit);
    }
    // The oldest step went; the two newest still restore their states.
    ASSERT_TRUE(doc.Undo());
    // The states hold 400, 300, 200 and 100 positions; two undos climb from 100 to 300, and the
    // way back to 400 is gone.
    EXPECT_EQ(Snapshot(doc), states[2]);
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(Snapshot(doc), states[1]);
    EXPECT_FALSE(doc.Undo());
    EXPECT_LE(doc.History().Bytes(), limit);

    // One step larger than the whole limit is not kept, and nothing before it
    // can be reached any more.
    doc.SetSelection(0, 300);
    // The two undos left 300 positions, so this removes the whole text in one step. The two steps
    // waiting for redo are dropped as well, which is why CanRedo is false too.
    doc.ReplaceSel("r");
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_FALSE(doc.CanRedo());
    EXPECT_EQ(doc.History().Bytes(), 0u);
    // Later edits are recorded again.
    doc.ReplaceSel("s");
    EXPECT_TRUE(doc.Undo());
    EXPECT_EQ(doc.Text(), "r");
}

TEST(EditHistory, LargestDocumentDoesNotDoubleItsMemory) {
    // 999 rows of 1,332 cells of "■": a select-all and delete is too large to
    // keep, so it costs the history nothing.
    RichEditDocument doc(ResultBaseFormat());
    std::string row;
    for (int i = 0; i < 1332; ++i) row += Sjis("■");
    row += "\r\n";
    // Each row stores 1,332 × 2 + 2 = 2,666 positions, so the document reaches 2,663,334, and a
    // removal step would need a byte and a format for each.
    for (int r = 0; r < 999; ++r) AppendColoredText(doc, row, static_cast<ColorRef>(r), 0);
    doc.StartHistory();
    doc.SetSelection(0, doc.TextLength());
    doc.ReplaceSel("");
    EXPECT_EQ(doc.History().Bytes(), 0u);
    EXPECT_FALSE(doc.CanUndo());
}

TEST(FormattedPiece, OnlyStoredTextIsTakenExactly) {
    const struct {
        std::string text;
        bool stored;
    } cases[] = {
        {"", true},
        {"ab\r\ncd", true},
        {Sjis("■ｱ"), true},
        {"a\nb", false},
        {"a\rb", false},
        {"a\r", false},
        {std::string("a\0b", 3), false},
        {"\x81", false},
        {"\x81\x7f", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RichEditDocument::IsStoredText(c.text), c.stored) << c.text;
        RichEditDocument doc(ResultBaseFormat());
        const FormattedText piece{c.text, std::vector<CellFormat>(c.text.size())};
        if (c.stored) {
            doc.ReplaceSelFormatted(piece);
            EXPECT_EQ(doc.Text(), c.text);
        } else {
            // Formats pair with bytes one to one, and normalising would break that: "a\nb" would
            // be stored as four bytes with three formats. Such text is refused, and the document
            // must stay empty.
            EXPECT_THROW(doc.ReplaceSelFormatted(piece), std::invalid_argument) << c.text;
            EXPECT_EQ(doc.Text(), "");
        }
    }
    RichEditDocument doc(ResultBaseFormat());
    // Here the text is in stored form, but its two bytes come with one format.
    EXPECT_THROW(doc.ReplaceSelFormatted({"ab", std::vector<CellFormat>(1)}),
                 std::invalid_argument);
}

TEST(FormattedPiece, PastedPieceKeepsEveryFormatAndTypingTakesItsLast) {
    RichEditDocument source(ResultBaseFormat());
    AppendColoredText(source, Sjis("■"), kRed, kBlue);
    AppendColoredText(source, "\r\nb", kGreen, kRed);
    const FormattedText piece = source.Copy(0, source.TextLength());
    ASSERT_EQ(piece.formats.size(), 5u);

    RichEditDocument doc(ResultBaseFormat());
    doc.ReplaceSel("xy");
    doc.SetSelection(1, 2);
    // The piece is 2 + 2 + 1 = 5 positions long and replaces the "y", so the caret goes to 1 + 5 =
    // 6 and Copy(1, 6) must return the piece unchanged.
    doc.ReplaceSelFormatted(piece);
    EXPECT_EQ(doc.Text(), "x" + Sjis("■") + "\r\nb");
    EXPECT_EQ(doc.Caret(), 6);
    EXPECT_EQ(doc.LineCount(), 2);
    EXPECT_EQ(doc.Copy(1, 6), piece);
    EXPECT_EQ(doc.FormatAt(0), CellFormat{});
    // The format comes from the pasted "b", green on red, although the text typed into this
    // document before was in the base format.
    doc.ReplaceSel("c");
    EXPECT_EQ(doc.FormatAt(6), piece.formats.back());
}

}  // namespace
}  // namespace kolvara
