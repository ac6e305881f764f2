/*
 * Drives a shown ResultView with synthesized keys, mouse clicks, input method events and clipboard
 * contents, and checks the RichEditDocument behind it, the view's textEdited signal and the pixels
 * it paints. Each test gets its own view, document and fake desktop from the fixture. Text is
 * loaded straight into the document, after which DocumentChanged brings the view up to date; user
 * actions then go through the view itself. Positions are byte offsets into code page 932 text, so
 * "■" counts two and a line break, CR LF, counts two as well.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "DesktopInput.h"
#include "FakeDesktop.h"
#include "ModalDriver.h"
#include "common/CodePage.h"
#include "common/qt/ProgramFont.h"
#include "convert/ConvertRun.h"
#include "result/ClipboardHtml.h"
#include "result/qt/ClipboardWriter.h"
#include "result/qt/ResultView.h"

namespace kolvara {
namespace {

// The conversion result is dereferenced unchecked, so pass only text that code page 932 can hold.
// The tests for refused text hand their UTF-8 to the view directly and use this just for what the
// document should contain.
std::string Sjis(const char* utf8) { return *codepage::Utf8ToCp932(utf8); }

// Red sits in the lowest byte and blue in the third, the reverse of the usual RRGGBB order.
constexpr ColorRef kRed = 0x0000FF;
constexpr ColorRef kGreen = 0x00FF00;
constexpr ColorRef kBlue = 0xFF0000;

// Swaps the byte order for comparing with image pixels: kBlue, 0xFF0000, becomes qRgb(0, 0, 255).
QRgb Rgb(ColorRef c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The view reads and writes the clipboard through the desktop, here a fake
// with a clipboard of its own.
class ResultViewTest : public ::testing::Test {
  protected:
    // The view has to be shown before windowHandle() has a window to offer, and it needs the focus
    // because key clicks are sent to that window and reach the view through it. A failed wait for
    // exposure ends the test before its body runs. The small size makes long lines overflow, which
    // the scrolling test relies on.
    void SetUp() override {
        desktop.UseOwnClipboard();
        view.resize(300, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        view.setFocus();
    }

    // Appends utf8 text as solid cells of one colour.
    void Append(const char* utf8, ColorRef color) {
        // Text and background get the same colour, so any pixel of the cell shows it, glyph or
        // not. The insertion leaves the caret behind the new text, which is why successive calls
        // line up one after another.
        SetSelectionColors(doc, color, color);
        doc.ReplaceSel(Sjis(utf8));
    }
    // Replaces the current selection, so it fills the document from scratch only while that is
    // still empty. Tests that reload in a loop select everything first.
    void Load(const char* utf8) {
        doc.ReplaceSel(Sjis(utf8));
        Loaded();
    }
    // Must follow edits made directly on the document, since the view does not learn of them
    // otherwise. The caret goes back to the start, where the tests expect to begin.
    void Loaded() {
        doc.SetSelStart(0);
        view.DocumentChanged();
    }
    // Grabs the viewport without the scroll bars, so mouse positions and image pixels share one
    // coordinate system. This takes one image pixel per viewport pixel for granted.
    QImage Grab() { return view.viewport()->grab().toImage(); }
    void Click(QPoint at, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, mods, at);
    }

    QString ClipboardText() { return desktop.ClipboardData()->text(); }

    // Declared ahead of the view, so it exists before the view is built and outlives it.
    test::FakeDesktop desktop;
    ResultView view;
    // A reference into the view, so tests can set a selection or read the text without going
    // through events. This member and lh are initialized from view and have to stay below it.
    RichEditDocument& doc = view.Document();
    // Width in pixels of one "■" in the program's font. Tests compute click targets and expected
    // pixels from this and lh, so they do not depend on which font is installed.
    const int cell = QFontMetrics(ProgramFont()).horizontalAdvance(QString::fromUtf8("■"));
    const int lh = view.LineHeight();
};

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};

struct MoveCase {
    const char* name;
    // Byte offsets. The anchor may lie behind the caret, which describes a selection made
    // backwards.
    int32_t anchor, caret;
    std::vector<Key> keys;
    int32_t wantAnchor, wantCaret;
};

TEST_F(ResultViewTest, KeysMoveTheCaretByWholeCharactersAndExtendWithShift) {
    // "■a" CR LF "■■■" CR LF "b": line 1 starts at 5, line 2 at 13, the end is 14.
    Load("■a\r\n■■■\r\nb");
    ASSERT_EQ(doc.TextLength(), 14);
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const MoveCase cases[] = {
        {"right over a two-byte character", 0, 0, {{Qt::Key_Right}}, 2, 2},
        {"right over a line break is one step", 3, 3, {{Qt::Key_Right}}, 5, 5},
        {"left over a line break", 5, 5, {{Qt::Key_Left}}, 3, 3},
        {"left over a two-byte character", 2, 2, {{Qt::Key_Left}}, 0, 0},
        {"left at the start stays", 0, 0, {{Qt::Key_Left}}, 0, 0},
        {"right at the end stays", 14, 14, {{Qt::Key_Right}}, 14, 14},
        {"down keeps x", 2, 2, {{Qt::Key_Down}}, 7, 7},
        {"up beyond a short line's end", 9, 9, {{Qt::Key_Up}}, 3, 3},
        {"up then down returns to the kept x", 9, 9, {{Qt::Key_Up}, {Qt::Key_Down}}, 9, 9},
        {"down on the last line stays", 13, 13, {{Qt::Key_Down}}, 13, 13},
        {"home", 9, 9, {{Qt::Key_Home}}, 5, 5},
        {"end", 7, 7, {{Qt::Key_End}}, 11, 11},
        {"ctrl home", 9, 9, {{Qt::Key_Home, ctrl}}, 0, 0},
        {"ctrl end", 2, 2, {{Qt::Key_End, ctrl}}, 14, 14},
        {"shift right selects a character", 0, 0, {{Qt::Key_Right, shift}}, 0, 2},
        {"shift right twice over a line break",
         2,
         2,
         {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}},
         2,
         5},
        {"shift left keeps the anchor", 5, 5, {{Qt::Key_Left, shift}}, 5, 3},
        {"shift down", 0, 0, {{Qt::Key_Down, shift}}, 0, 5},
        {"shift end", 5, 5, {{Qt::Key_End, shift}}, 5, 11},
        {"ctrl shift end", 5, 5, {{Qt::Key_End, ctrl | shift}}, 5, 14},
        {"shift left back over the anchor",
         5,
         7,
         {{Qt::Key_Left, shift}, {Qt::Key_Left, shift}},
         5,
         3},
        {"right collapses a selection to its end", 0, 5, {{Qt::Key_Right}}, 5, 5},
        {"left collapses a selection to its start", 7, 2, {{Qt::Key_Left}}, 2, 2},
    };
    for (const MoveCase& c : cases) {
        // Sets both ends anew, so a case does not depend on where the one before it stopped. The
        // keys within one case do build on each other.
        doc.SetSelection(c.anchor, c.caret);
        for (const Key& k : c.keys) QTest::keyClick(view.windowHandle(), k.key, k.mods);
        EXPECT_EQ(doc.Anchor(), c.wantAnchor) << c.name;
        EXPECT_EQ(doc.Caret(), c.wantCaret) << c.name;
    }
}

TEST_F(ResultViewTest, CtrlASelectsEverything) {
    Load("■\r\nab");
    QTest::keyClick(view.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(doc.SelStart(), 0);
    EXPECT_EQ(doc.SelEnd(), doc.TextLength());
    EXPECT_EQ(doc.Text(), Sjis("■\r\nab"));
}

struct EditCase {
    const char* name;
    const char* text;
    // In the case that deletes across lines, anchor 4 and caret 0 select "■" and the break
    // backwards, and the caret must still end at 0.
    int32_t anchor, caret;
    Qt::Key key;
    const char* want;
    int32_t wantCaret;
};

TEST_F(ResultViewTest, EditingKeysReplaceTheSelectionOrOneCharacter) {
    const EditCase cases[] = {
        {"backspace over a two-byte character", "■■", 4, 4, Qt::Key_Backspace, "■", 2},
        {"backspace over a line break", "a\r\nb", 3, 3, Qt::Key_Backspace, "ab", 1},
        {"backspace at the start", "ab", 0, 0, Qt::Key_Backspace, "ab", 0},
        {"backspace deletes the selection", "abc", 0, 2, Qt::Key_Backspace, "c", 0},
        {"delete over a two-byte character", "■■", 0, 0, Qt::Key_Delete, "■", 0},
        {"delete over a line break", "a\r\nb", 1, 1, Qt::Key_Delete, "ab", 1},
        {"delete at the end", "ab", 2, 2, Qt::Key_Delete, "ab", 2},
        {"delete a selection across lines", "■\r\nb", 4, 0, Qt::Key_Delete, "b", 0},
        {"enter inserts a line break", "ab", 1, 1, Qt::Key_Return, "a\r\nb", 3},
        {"enter replaces the selection", "abc", 1, 2, Qt::Key_Enter, "a\r\nc", 3},
    };
    for (const EditCase& c : cases) {
        // Selecting everything before replacing drops what the previous case left. The selection
        // under test is set last, since loading the text moves the caret.
        doc.SetSelection(0, doc.TextLength());
        doc.ReplaceSel(Sjis(c.text));
        view.DocumentChanged();
        doc.SetSelection(c.anchor, c.caret);
        // Created after the reset, so it counts just the signals from the key under test.
        QSignalSpy edited(&view, &ResultView::textEdited);
        QTest::keyClick(view.windowHandle(), c.key);
        EXPECT_EQ(doc.Text(), Sjis(c.want)) << c.name;
        EXPECT_EQ(doc.Caret(), c.wantCaret) << c.name;
        EXPECT_EQ(doc.SelLength(), 0) << c.name;
        // A key that changes nothing must stay silent: Backspace at the start and Delete at the
        // end leave the text equal to c.text, and the expected count is 0.
        EXPECT_EQ(edited.count(), doc.Text() == Sjis(c.text) ? 0 : 1) << c.name;
    }
}

TEST_F(ResultViewTest, TypedTextTakesTheCaretsColours) {
    Append("■", kRed);
    Append("■", kBlue);
    Loaded();
    // Offset 2 is the border between the red and the blue cell. Typed text is to take the format
    // of the character before the caret, here red.
    doc.SetSelStart(2);
    QSignalSpy edited(&view, &ResultView::textEdited);
    test::TypeThroughWindow(view.windowHandle(), "ab");
    EXPECT_EQ(doc.Text(), Sjis("■ab■"));
    EXPECT_EQ(doc.Caret(), 4);
    for (int32_t pos : {2, 3}) {
        EXPECT_EQ(doc.FormatAt(pos), doc.FormatAt(0)) << pos;
        EXPECT_EQ(doc.FormatAt(pos).back, kRed) << pos;
    }
    // The blue cell moved from offset 2 to 4, behind the two typed bytes, and kept its colour.
    EXPECT_EQ(doc.FormatAt(4).back, kBlue);
    // One signal for each typed character.
    EXPECT_EQ(edited.count(), 2);
}

// Text reaches the view by a key, by an input method's commit or from the clipboard.
enum class Source { kKey, kInputMethod, kPaste };

// Brings the same text in by the chosen route, so a test can demand equal results from all three.
// The paste route overwrites the fake desktop's clipboard as a side effect.
void Deliver(ResultView& view, test::FakeDesktop& desktop, Source source, const QString& text) {
    switch (source) {
        case Source::kKey: {
            // The text travels in the event and the key code stays unknown. This allows characters
            // no key stands for, and strings of several characters, to arrive in one press.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
            QApplication::sendEvent(&view, &press);
            break;
        }
        case Source::kInputMethod: {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(&view, &commit);
            break;
        }
        case Source::kPaste:
            desktop.SetClipboardText(text);
            QTest::keyClick(view.windowHandle(), Qt::Key_V, Qt::ControlModifier);
            break;
    }
}

TEST_F(ResultViewTest, TextCodePage932CannotHoldIsRefusedWhole) {
    Load("■\r\nx");
    // A refused text must leave this selection in place as well as the document. The passes share
    // one document without reloading it, so a single accepted text would also fail the ones after
    // it.
    doc.SetSelection(0, 2);
    for (Source source : {Source::kKey, Source::kInputMethod, Source::kPaste}) {
        // The last string mixes letters the code page has with one it lacks. Inserting just "a"
        // and "b" would be wrong: the text is taken whole or not at all.
        for (const char* utf8 : {"é", "😀", "a😀b"}) {
            QSignalSpy edited(&view, &ResultView::textEdited);
            Deliver(view, desktop, source, QString::fromUtf8(utf8));
            EXPECT_EQ(doc.Text(), Sjis("■\r\nx")) << static_cast<int>(source) << utf8;
            EXPECT_EQ(doc.SelStart(), 0);
            EXPECT_EQ(doc.SelEnd(), 2);
            EXPECT_EQ(edited.count(), 0);
        }
    }
}

TEST_F(ResultViewTest, TextFromEverySourceReplacesTheSelection) {
    for (Source source : {Source::kKey, Source::kInputMethod, Source::kPaste}) {
        // Every pass changes the text, so unlike in the refusal test the document is rebuilt for
        // each source.
        doc.SetSelection(0, doc.TextLength());
        doc.ReplaceSel(Sjis("■\r\nx"));
        view.DocumentChanged();
        doc.SetSelection(0, 2);
        QSignalSpy edited(&view, &ResultView::textEdited);
        Deliver(view, desktop, source, QString::fromUtf8("ア"));
        EXPECT_EQ(doc.Text(), Sjis("ア\r\nx")) << static_cast<int>(source);
        // "ア" replaces the two bytes of "■" with two bytes of its own, which puts the caret at 2.
        EXPECT_EQ(doc.Caret(), 2);
        EXPECT_EQ(edited.count(), 1);
    }
}

TEST_F(ResultViewTest, InputMethodComposesAtTheCaretAndCommitsIntoTheDocument) {
    Load("■■");
    const QFontMetrics metrics(ProgramFont());
    // Asks for the cursor rectangle the way an input method does to place its window. Later checks
    // compare differences from the first value, so a margin on the left would not matter.
    const auto cursorX = [&] {
        return view.inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    const int start = cursorX();
    QTest::keyClick(view.windowHandle(), Qt::Key_Right);
    EXPECT_EQ(cursorX() - start, cell);
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorRectangle).toRect().height(), lh);
    // The input method is told characters, not bytes: the caret is at byte 2, behind one "■", and
    // the answer is 1.
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);

    QSignalSpy edited(&view, &ResultView::textEdited);
    const QString composing = QString::fromUtf8("かな");
    // The attribute puts the composition's cursor behind its first character, so the reported
    // rectangle has to move on by the width of "か" alone, on top of the cell before the caret.
    QInputMethodEvent compose(composing, {{QInputMethodEvent::Cursor, 1, 1, {}}});
    QApplication::sendEvent(&view, &compose);
    EXPECT_EQ(doc.Text(), Sjis("■■")) << "composition stays out of the document";
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(cursorX() - start, cell + metrics.horizontalAdvance(composing.left(1)));

    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("仮名"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_EQ(doc.Text(), Sjis("■仮名■"));
    // Two bytes for the first "■" and four for "仮名".
    EXPECT_EQ(doc.Caret(), 6);
    EXPECT_EQ(edited.count(), 1);
    // The expected x adds up the advances of single characters rather than measuring the string in
    // one go, where kerning might give another width.
    EXPECT_EQ(cursorX() - start, cell + metrics.horizontalAdvance(QString::fromUtf8("仮")) +
                                     metrics.horizontalAdvance(QString::fromUtf8("名")));
}

TEST_F(ResultViewTest, CopyCutAndPasteRoundTripThroughTheClipboard) {
    Append("■a\r\nb", kRed);
    Loaded();

    QTest::keyClick(view.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view.windowHandle(), Qt::Key_C, Qt::ControlModifier);
    // On the clipboard a line break is a single LF, while the document keeps CR LF.
    EXPECT_EQ(ClipboardText(), QString::fromUtf8("■a\nb"));
    EXPECT_EQ(doc.Text(), Sjis("■a\r\nb"));

    QTest::keyClick(view.windowHandle(), Qt::Key_End, Qt::ControlModifier);
    QSignalSpy edited(&view, &ResultView::textEdited);
    QTest::keyClick(view.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(doc.Text(), Sjis("■a\r\nb■a\r\nb"));
    EXPECT_EQ(doc.Caret(), doc.TextLength());
    // The pasted text continues the last line, so "■a", "b■a" and "b" make three lines, not four.
    EXPECT_EQ(doc.LineCount(), 3);
    EXPECT_EQ(doc.FormatAt(doc.TextLength() - 1).back, kRed);

    doc.SetSelection(2, 3);
    QTest::keyClick(view.windowHandle(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(ClipboardText(), QStringLiteral("a"));
    EXPECT_EQ(doc.Text(), Sjis("■\r\nb■a\r\nb"));
    // The paste and the cut. Neither copying nor the actions that found nothing selected count as
    // edits.
    EXPECT_EQ(edited.count(), 2);

    // Nothing selected: copy and cut leave the clipboard alone.
    QTest::keyClick(view.windowHandle(), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(view.windowHandle(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(ClipboardText(), QStringLiteral("a"));
    EXPECT_EQ(edited.count(), 2);
}

// Text and every position's format, to compare documents byte for byte.
FormattedText Whole(const RichEditDocument& doc) { return doc.Copy(0, doc.TextLength()); }

TEST_F(ResultViewTest, RichCopyCarriesHtmlPlainTextAndTheExactColours) {
    Append("■", kRed);
    Append("a", kGreen);
    Append("\r\n", kGreen);
    Append("■", kBlue);
    Loaded();
    doc.SetSelection(2, doc.TextLength());  // "a", the line break and the blue ■
    const FormattedText copied = doc.Copy(2, doc.TextLength());
    QTest::keyClick(view.windowHandle(), Qt::Key_C, Qt::ControlModifier);

    const QMimeData* data = desktop.ClipboardData();
    // Compares the order too, so the richest general format comes first and the program's own form
    // last.
    EXPECT_EQ(data->formats(), QStringList({"text/html", "text/plain", RichTextMimeType}));
    EXPECT_EQ(data->text(), QStringLiteral("a\n■"));
    EXPECT_EQ(data->data("text/html").toStdString(), RangeToHtml(doc, 2, doc.TextLength()));
    // HTML writes red first, so the blue ColorRef 0xFF0000 has to appear as #0000FF.
    EXPECT_NE(data->data("text/html").indexOf("COLOR=#0000FF"), -1);

    // Later edits do not reach what was copied.
    doc.SetSelStart(0);
    // Goes in at the very start and shifts the rest by two: the red "■" is now at 2, the green "a"
    // at 4.
    test::TypeThroughWindow(view.windowHandle(), "zz");
    EXPECT_EQ(ClipboardText(), QStringLiteral("a\n■"));

    // Pasted in another place, in another colour: the copied colours come back.
    QTest::keyClick(view.windowHandle(), Qt::Key_End, Qt::ControlModifier);
    QSignalSpy edited(&view, &ResultView::textEdited);
    QTest::keyClick(view.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    const int32_t end = doc.TextLength();
    // The copied range is 5 bytes: "a", CR LF and the blue "■". The document's last 5 bytes must
    // equal it in text and formats.
    EXPECT_EQ(doc.Copy(end - static_cast<int32_t>(copied.text.size()), end), copied);
    EXPECT_EQ(doc.Caret(), end);
    EXPECT_EQ(doc.LineCount(), 3);
    EXPECT_EQ(edited.count(), 1);

    // Cut takes the selection away with its colours; pasting it back restores
    // the document exactly.
    const FormattedText before = Whole(doc);
    doc.SetSelection(2, 5);  // the red ■ and the green "a" behind the typed "zz"
    QTest::keyClick(view.windowHandle(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(ClipboardText(), QStringLiteral("■a"));
    // What is left is the text without bytes 2 to 4. The paste that follows has to put back the
    // formats too, since the comparison with before covers them.
    EXPECT_EQ(doc.Text(), before.text.substr(0, 2) + before.text.substr(5));
    QTest::keyClick(view.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Whole(doc), before);
}

TEST_F(ResultViewTest, PasteFromElsewhereTakesOnlyTheText) {
    Append("■■", kRed);
    Loaded();
    doc.SetSelStart(2);
    const struct {
        const char* name;
        // The literal contains zero bytes, so its length is given explicitly; without it the array
        // would end at the first of them. An empty array means the form is not offered at all.
        QByteArray own;  // the program's own form, as another program might offer it
    } cases[] = {
        {"plain text alone", {}},
        {"a malformed own form", QByteArray("KVRT\x01\0\0\0\xff\xff", 10)},
    };
    for (const auto& c : cases) {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("x"));
        if (!c.own.isEmpty()) data->setData(RichTextMimeType, c.own);
        desktop.SetClipboard(data);
        // Read anew on each pass, because the previous paste moved the caret on by one: 2 at
        // first, then 3.
        const int32_t at = doc.Caret();
        QTest::keyClick(view.windowHandle(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(doc.Text().substr(static_cast<size_t>(at), 1), "x") << c.name;
        // In the caret's colours.
        EXPECT_EQ(doc.FormatAt(at), doc.FormatAt(0)) << c.name;
    }
}

// An entry of a menu.
struct Entry {
    QString text;
    bool enabled;
    // Lets EXPECT_EQ compare whole menus, order included.
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by its name and the argument's namespace and uses it to print entries when
// a comparison fails.
void PrintTo(const Entry& e, std::ostream* out) {
    *out << e.text.toStdString() << (e.enabled ? " (enabled)" : " (disabled)");
}

TEST_F(ResultViewTest, ContextMenuOffersTheCommandsThatCanActAndPastesFromTheDesktop) {
    Load("■a");
    doc.SetSelStart(2);
    // Opens the menu with a right click's event, notes its entries and
    // chooses the one named `choose`, or none when it is empty.
    const auto openMenu = [&](const QString& choose) {
        std::vector<Entry> entries;
        test::ModalDriver driver;
        // Has to be set up before the event is sent. The popup is handled while sendEvent is still
        // running, which is why entries can be returned right after it. The handler closes the
        // popup or clicks an entry on each of its paths, so no menu stays open.
        driver.OnNextPopup([&](QWidget* popup) {
            auto* menu = qobject_cast<QMenu*>(popup);
            if (!menu) {
                ADD_FAILURE() << "no menu";
                popup->close();
                return;
            }
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                // Separators are left out, so an index counts commands only: paste is entry 4.
                if (action->isSeparator()) continue;
                entries.push_back({action->text(), action->isEnabled()});
                if (action->text() == choose) chosen = action;
            }
            if (!chosen) {
                menu->close();
                return;
            }
            // A real click at the entry's centre, so the menu itself triggers the action and
            // closes.
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                              menu->actionGeometry(chosen).center());
        });
        const QPoint at(1, 1);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &event);
        return entries;
    };
    const QString undo = QString::fromUtf8("元に戻す(&U)"),
                  redo = QString::fromUtf8("やり直し(&R)"), cut = QString::fromUtf8("切り取り(&T)"),
                  copy = QString::fromUtf8("コピー(&C)"), paste = QString::fromUtf8("貼り付け(&P)"),
                  selectAll = QString::fromUtf8("すべて選択(&A)");

    // The desktop's clipboard is empty: nothing to paste, nothing selected, no history.
    EXPECT_EQ(openMenu({}), (std::vector<Entry>{{undo, false},
                                                {redo, false},
                                                {cut, false},
                                                {copy, false},
                                                {paste, false},
                                                {selectAll, true}}));

    desktop.SetClipboardText(QStringLiteral("x"));
    QSignalSpy edited(&view, &ResultView::textEdited);
    const std::vector<Entry> entries = openMenu(paste);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[4], (Entry{paste, true}));
    // The "x" lands at the caret, offset 2, although the right click was at the view's top left
    // corner: opening the menu does not move the caret.
    EXPECT_EQ(doc.Text(), Sjis("■xa"));
    EXPECT_EQ(edited.count(), 1);

    // Now there is an edit to undo; with a selection, cut and copy act.
    doc.SetSelection(0, 2);
    EXPECT_EQ(openMenu(copy), (std::vector<Entry>{{undo, true},
                                                  {redo, false},
                                                  {cut, true},
                                                  {copy, true},
                                                  {paste, true},
                                                  {selectAll, true}}));
    EXPECT_EQ(ClipboardText(), QString::fromUtf8("■"));
}

TEST_F(ResultViewTest, UndoAndRedoKeysRestoreTheExactDocument) {
    Append("■", kRed);
    Append("\r\n", kRed);
    Append("■■", kBlue);
    Loaded();
    QWindow* window = view.windowHandle();
    const FormattedText loaded = Whole(doc);
    // The loaded text is where undoing stops.
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Whole(doc), loaded);

    QSignalSpy edited(&view, &ResultView::textEdited);
    std::vector<FormattedText> states{loaded};
    // Takes a snapshot after a group of keys that is expected to undo as one unit.
    const auto step = [&](const std::function<void()>& edit) {
        edit();
        states.push_back(Whole(doc));
    };
    // Three typed letters form one unit, and so do the two Backspaces of the next step. Undoing
    // must therefore jump from "■a" straight back to "■abc".
    step([&] {
        QTest::keyClick(window, Qt::Key_Right);
        test::TypeThroughWindow(window, "abc");
    });
    step([&] {
        QTest::keyClick(window, Qt::Key_Backspace);
        QTest::keyClick(window, Qt::Key_Backspace);
    });
    step([&] {
        doc.SetSelection(0, 8);
        QTest::keyClick(window, Qt::Key_X, Qt::ControlModifier);
    });
    step([&] { QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier); });
    step([&] { QTest::keyClick(window, Qt::Key_Return); });
    // The loaded state and one for each of the five steps.
    ASSERT_EQ(states.size(), 6u);
    const int edits = edited.count();

    // Walks backwards: with six states the first undo has to give states[4] and the fifth
    // states[0].
    for (size_t k = states.size() - 1; k > 0; --k) {
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Whole(doc), states[k - 1]) << "undo to state " << k - 1;
    }
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);  // nothing left: no change
    EXPECT_EQ(Whole(doc), loaded);
    // Every undo that changes the document signals once; the sixth, with nothing left, does not.
    EXPECT_EQ(edited.count(), edits + 5);

    // Ctrl+Y and Ctrl+Shift+Z both redo.
    for (size_t k = 1; k < states.size(); ++k) {
        const Qt::KeyboardModifiers shiftZ = Qt::ControlModifier | Qt::ShiftModifier;
        // The odd steps redo with Ctrl+Y and the even ones with Ctrl+Shift+Z, so both keys run on
        // the same history.
        if (k % 2) {
            QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier);
        } else {
            QTest::keyClick(window, Qt::Key_Z, shiftZ);
        }
        EXPECT_EQ(Whole(doc), states[k]) << "redo to state " << k;
    }
    // The view follows: line widths as a full recount gives them.
    const int range = view.horizontalScrollBar()->maximum();
    view.DocumentChanged();
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), range);
}

TEST_F(ResultViewTest, MousePlacesTheCaretAndSelects) {
    Load("■■■\r\n■■■");
    const int mid = lh / 2;
    // A click goes to the nearer border of the cell it hits: a quarter into the second cell gives
    // offset 2, three quarters give 4.
    Click({cell + cell / 4, mid});
    EXPECT_EQ(doc.Caret(), 2) << "left half of the second cell";
    Click({cell + cell * 3 / 4, mid});
    EXPECT_EQ(doc.Caret(), 4) << "right half of the second cell";
    EXPECT_EQ(doc.SelLength(), 0);
    Click({cell * 10, mid});
    EXPECT_EQ(doc.Caret(), 6) << "behind the line's end";
    Click({cell / 4, lh + mid});
    EXPECT_EQ(doc.Caret(), 8) << "second line";
    // A point below the text counts as one on the last line at the same x: 8 for the line's start
    // plus one "■" makes 10.
    Click({cell + 1, lh * 5});
    EXPECT_EQ(doc.Caret(), 10) << "below the last line";

    Click({cell + 1, mid});
    // Shift keeps the anchor from the click before at 2. The caret goes to 8 plus two cells, 12.
    Click({cell * 2 + 1, lh + mid}, Qt::ShiftModifier);
    EXPECT_EQ(doc.Anchor(), 2);
    EXPECT_EQ(doc.Caret(), 12);

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, {1, mid});
    QTest::mouseMove(view.viewport(), {cell * 2 + 1, mid});
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, {cell * 2 + 1, mid});
    EXPECT_EQ(doc.Anchor(), 0);
    EXPECT_EQ(doc.Caret(), 4);
    EXPECT_EQ(doc.SelText(), Sjis("■■"));
}

bool HasPixel(const QImage& image, QRect cellRect, bool (*test)(QRgb)) {
    // The bottom and right of a QRect are the last pixels inside it, hence the inclusive
    // comparisons.
    for (int y = cellRect.top(); y <= cellRect.bottom(); ++y)
        for (int x = cellRect.left(); x <= cellRect.right(); ++x)
            if (test(image.pixel(x, y))) return true;
    return false;
}

TEST_F(ResultViewTest, CellsShowTheirColoursAndSelectionIsHighlighted) {
    Append("■", kRed);
    Append("■", kGreen);
    Append("■", kBlue);
    doc.ReplaceSel("\r\n");
    doc.SetSelectionFormat(ResultBaseFormat());  // automatic colours: black on white
    doc.ReplaceSel(Sjis("■"));
    Loaded();
    const int mid = lh / 2;
    const auto center = [&](int column, int line) {
        return QPoint(column * cell + cell / 2, line * lh + mid);
    };
    const QRect autoCell(0, lh, cell, lh);
    // Wide bounds instead of exact black and white, because glyph edges may be smoothed.
    auto dark = [](QRgb p) { return qGray(p) < 64; };
    auto light = [](QRgb p) { return qGray(p) > 192; };

    QImage image = Grab();
    EXPECT_EQ(image.pixel(center(0, 0)), Rgb(kRed));
    EXPECT_EQ(image.pixel(center(1, 0)), Rgb(kGreen));
    EXPECT_EQ(image.pixel(center(2, 0)), Rgb(kBlue));
    EXPECT_EQ(image.pixel(center(5, 0)), qRgb(255, 255, 255)) << "behind the text";
    // The corner lies outside the glyph, so it shows the cell's background.
    EXPECT_EQ(image.pixel(autoCell.topLeft()), qRgb(255, 255, 255));
    EXPECT_TRUE(HasPixel(image, autoCell, dark)) << "the glyph in the automatic text colour";

    doc.SetSelection(2, doc.TextLength());  // the green and blue cells, the break, the last cell
    // The selection was changed on the document directly, so the view is asked to repaint.
    view.viewport()->update();
    image = Grab();
    EXPECT_EQ(image.pixel(center(0, 0)), Rgb(kRed));
    EXPECT_NE(image.pixel(center(1, 0)), Rgb(kGreen));
    EXPECT_NE(image.pixel(center(2, 0)), Rgb(kBlue));
    // The highlight must not hide the result's colours: two selected cells of different colours
    // still look different.
    EXPECT_NE(image.pixel(center(1, 0)), image.pixel(center(2, 0)));
    // One pixel behind the line's three cells, where a selected line break shows as highlighted
    // space.
    EXPECT_NE(image.pixel(3 * cell + 1, mid), qRgb(255, 255, 255)) << "the selected line break";
    EXPECT_NE(image.pixel(autoCell.topLeft()), qRgb(255, 255, 255));
    EXPECT_TRUE(HasPixel(image, autoCell, light)) << "the selected glyph stays visible";
}

TEST_F(ResultViewTest, ScrollRangesFollowEditsAsAFullRecountWould) {
    Load("ab\r\ncd");
    const auto ranges = [&] {
        return std::pair(view.horizontalScrollBar()->maximum(),
                         view.verticalScrollBar()->maximum());
    };
    // The first ranges come from the view's own bookkeeping during the edits, the second from a
    // full recount. The recount also replaces that bookkeeping, so an error in one step does not
    // carry over into the next.
    const auto checkAgainstRecount = [&](const char* step) {
        const auto incremental = ranges();
        view.DocumentChanged();
        EXPECT_EQ(incremental, ranges()) << step;
        EXPECT_TRUE(view.viewport()->rect().contains(view.CaretRect())) << step;
    };
    QTest::keyClick(view.windowHandle(), Qt::Key_End);
    test::TypeThroughWindow(view.windowHandle(), QString(60, QLatin1Char('w')));
    checkAgainstRecount("typed a long first line");
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(view.horizontalScrollBar()->value(), 0) << "scrolled to the caret";

    // The widest line arrives in the middle of a paste.
    const int before = view.horizontalScrollBar()->maximum();
    // The caret is at the end of the first line, so "x" joins it, the 80 cells become a line of
    // their own and "y" follows. The new maximum is thus neither the first nor the last line
    // pasted.
    desktop.SetClipboardText("x\n" + QString(80, QChar(0x25A0)) + "\ny");
    QTest::keyClick(view.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    checkAgainstRecount("pasted lines");
    EXPECT_GT(view.horizontalScrollBar()->maximum(), before);

    QTest::keyClick(view.windowHandle(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(view.windowHandle(), Qt::Key_Down);
    // The caret is at the start of the widest line, so 20 empty lines go in above it and its index
    // moves from 1 to 21.
    for (int i = 0; i < 20; ++i) QTest::keyClick(view.windowHandle(), Qt::Key_Return);
    checkAgainstRecount("added lines above the widest");
    EXPECT_GT(view.verticalScrollBar()->value(), 0);

    // Split the widest line in two halves: both new lines are narrower.
    for (int i = 0; i < 40; ++i) QTest::keyClick(view.windowHandle(), Qt::Key_Right);
    // The maximum has to shrink here, so the view must find the widest of the remaining lines
    // instead of keeping the old width.
    QTest::keyClick(view.windowHandle(), Qt::Key_Return);
    checkAgainstRecount("split the widest line");

    // The last line but one is "y"; with its CR LF it takes 3 bytes, so the selection ends where
    // "cd" starts. Everything from offset 1 up to there goes, and "acd" is left.
    doc.SetSelection(1, doc.LineStart(doc.LineCount() - 2) + 3);
    QTest::keyClick(view.windowHandle(), Qt::Key_Delete);
    checkAgainstRecount("deleted across many lines");
    for (int i = 0; i < 6; ++i) QTest::keyClick(view.windowHandle(), Qt::Key_Backspace);
    checkAgainstRecount("backspace joined lines");
    QTest::keyClick(view.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view.windowHandle(), Qt::Key_Backspace);
    checkAgainstRecount("deleted everything");
    EXPECT_EQ(ranges(), std::pair(0, 0));
}

// The largest grids: 1000 lines of 1300 cells, each line in its own colour but
// for its last cell.
TEST_F(ResultViewTest, LargeDocumentScrollsAndRendersTheVisibleCells) {
    constexpr int kLines = 1000;
    constexpr int kCells = 1300;
    constexpr ColorRef kLast = 0x00FFFF;
    const auto lineColor = [](int line) -> ColorRef {
        return static_cast<ColorRef>((line * 37 % 256) | (line * 101 % 256) << 8 |
                                     (line % 7 * 30) << 16);
    };
    std::string cells;
    for (int i = 0; i < kCells - 1; ++i) cells += Sjis("■");
    // 1300 cells of two bytes and a CR LF make 2602 bytes a line, 2,602,000 in all.
    doc.Reserve(static_cast<size_t>(kLines) * (kCells * 2 + 2));
    for (int line = 0; line < kLines; ++line) {
        SetSelectionColors(doc, lineColor(line), lineColor(line));
        doc.ReplaceSel(cells);
        SetSelectionColors(doc, kLast, kLast);
        doc.ReplaceSel(Sjis("■\r\n"));
    }
    view.resize(552, 482);
    Loaded();
    // Scroll bars take room from the viewport, so its size is not final until the pending events
    // have run.
    QCoreApplication::processEvents();  // let the scroll bars appear

    // Works out the colour from a position in the whole content, not in the viewport; beyond the
    // grid it is white.
    const auto expected = [&](QPoint content) -> QRgb {
        const int line = content.y() / lh;
        const int column = content.x() / cell;
        if (line >= kLines || column >= kCells) return qRgb(255, 255, 255);
        return Rgb(column == kCells - 1 ? kLast : lineColor(line));
    };
    QScrollBar* h = view.horizontalScrollBar();
    QScrollBar* v = view.verticalScrollBar();
    // The content is one pixel wider than the cells, so there is still room behind the last cell,
    // where the caret stands at the line's end.
    EXPECT_EQ(h->maximum() + view.viewport()->width(), kCells * cell + 1);
    // The break after the last grid line opens one more, empty line.
    EXPECT_EQ(v->maximum() + view.viewport()->height(), (kLines + 1) * lh);

    const std::pair<int, int> offsets[] = {
        {0, 0}, {h->maximum() / 3, v->maximum() / 2}, {h->maximum(), v->maximum()}};
    for (const auto& [x, y] : offsets) {
        h->setValue(x);
        v->setValue(y);
        const QImage image = Grab();
        const QSize size = image.size();
        for (QPoint at : {QPoint(3, 3), QPoint(size.width() / 2, size.height() / 2),
                          QPoint(size.width() - 2, size.height() - lh - 2),
                          QPoint(size.width() - 2, size.height() - 2)}) {
            EXPECT_EQ(image.pixel(at), expected(at + QPoint(x, y)))
                << "scrolled to " << x << "," << y << " at " << at.x() << "," << at.y();
        }
    }

    // Keyboard movement keeps the caret in view.
    QTest::keyClick(view.windowHandle(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(v->value(), 0);
    EXPECT_EQ(h->value(), 0);
    QTest::keyClick(view.windowHandle(), Qt::Key_PageDown);
    EXPECT_EQ(doc.LineFromPosition(doc.Caret()), view.viewport()->height() / lh);
    EXPECT_TRUE(view.viewport()->rect().contains(view.CaretRect()));
    QTest::keyClick(view.windowHandle(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(v->value(), v->maximum());
    EXPECT_TRUE(view.viewport()->rect().contains(view.CaretRect()));
    QTest::keyClick(view.windowHandle(), Qt::Key_Left);
    EXPECT_EQ(h->value(), h->maximum()) << "the end of the widest line";
    EXPECT_TRUE(view.viewport()->rect().contains(view.CaretRect()));
}

}  // namespace
}  // namespace kolvara
