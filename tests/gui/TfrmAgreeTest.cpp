/*
 * Tests the terms dialog on its own: its look, its keyboard behaviour, and the result and settings
 * file that the ways of closing it leave. The fixture joins a TfrmAgree to a TIniFileIo on a
 * temporary folder, so a click on Button1 can be followed from the dialog's result to the bytes of
 * kolvara.ini. Keys are sent to the native window rather than to a widget, which makes focus part
 * of what is tested; the dialog therefore has to be on the screen first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "DesktopInput.h"
#include "FakeDesktop.h"
#include "ModalDriver.h"
#include "common/qt/ErrorBox.h"
#include "common/qt/ProgramFont.h"
#include "components/IniFileIo.h"
#include "terms/TermsText.h"
#include "terms/qt/TfrmAgree.h"

namespace kolvara {
namespace {

using test::kAgreedFile;
using test::ModalDriver;
using test::ReadFileBytes;

// The terms use CRLF while QPlainTextEdit gives its lines back with a bare LF, so the expected
// text is converted before comparing.
QString MemoText() {
    return QString::fromUtf8(TermsText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

class TfrmAgreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Takes the program's path without a suffix; the settings then land in kolvara.ini next to
        // it.
        settings = std::make_unique<TIniFileIo>(dir.filePath("kolvara").toStdString());
        dialog = std::make_unique<TfrmAgree>(*settings);
    }
    // The dialog was built on *settings, so it goes first.
    void TearDown() override { dialog.reset(); }
    // Exposure comes before activation, and both before any key: QApplication::focusWidget() is
    // null as long as no window of the application is active. A failed assertion leaves only this
    // helper, not the test.
    void ShowActive() {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    QString IniPath() const { return dir.filePath("kolvara.ini"); }

    QTemporaryDir dir;
    test::FakeDesktop desktop;
    QStringList& errors = desktop.errors;
    std::unique_ptr<TIniFileIo> settings;
    std::unique_ptr<TfrmAgree> dialog;
    ModalDriver driver;
};

TEST_F(TfrmAgreeTest, LayoutCaptionsAndFont) {
    ShowActive();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("必ずお読みください"));
    EXPECT_EQ(dialog->size(), QSize(695, 383));
    // Minimum and maximum both equal the size, so the dialog cannot be resized.
    EXPECT_EQ(dialog->minimumSize(), QSize(695, 383));
    EXPECT_EQ(dialog->maximumSize(), QSize(695, 383));
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog->font().family(), ProgramFont().family());
    EXPECT_EQ(dialog->font().pixelSize(), 12);

    const struct {
        QWidget* widget;
        QRect geometry;
    } places[] = {
        {dialog->Memo1, QRect(7, 8, 681, 337)},
        {dialog->Button1, QRect(534, 352, 75, 25)},
        {dialog->Button2, QRect(614, 352, 75, 25)},
    };
    for (const auto& place : places) {
        EXPECT_EQ(place.widget->geometry(), place.geometry)
            << place.widget->metaObject()->className();
    }
    EXPECT_EQ(dialog->Button1->text(), QStringLiteral("同意する"));
    EXPECT_EQ(dialog->Button2->text(), QStringLiteral("同意しない"));
    // Push buttons in a QDialog are autoDefault unless told otherwise, and Enter pressed in the
    // memo could then trigger one of them.
    for (QPushButton* button : {dialog->Button1, dialog->Button2}) {
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }

    const QRect screen = dialog->screen()->availableGeometry();
    // The whole frame is centred, title bar included, not just the client area. The distance is
    // |dx| + |dy|, so one pixel of rounding in each direction is still accepted.
    const QPoint offset = dialog->frameGeometry().center() - screen.center();
    EXPECT_LE(offset.manhattanLength(), 2);
}

TEST_F(TfrmAgreeTest, MemoHoldsTheTermsAsLinesAndWrapsAtItsWidth) {
    ShowActive();
    QPlainTextEdit* memo = dialog->Memo1;
    EXPECT_EQ(memo->toPlainText(), MemoText());
    // A block is one line of the terms, however many rows it wraps to, so 47 does not depend on
    // the font.
    EXPECT_EQ(memo->blockCount(), 47);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // A maximum of 0 means that no line sticks out at the side; the hidden scroll bar alone would
    // not prove it.
    EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0);
}

// Tab has to leave the memo instead of being typed into it. The third press wraps round from
// Button2 to the memo.
TEST_F(TfrmAgreeTest, MemoHasTheFocusFirstAndTabGoesThroughTheButtons) {
    ShowActive();
    EXPECT_EQ(QApplication::focusWidget(), dialog->Memo1);
    QWidget* const order[] = {dialog->Button1, dialog->Button2, dialog->Memo1};
    for (QWidget* next : order) {
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
}

TEST_F(TfrmAgreeTest, MemoCannotBeEditedButSelectsCopiesAndScrolls) {
    ShowActive();
    QPlainTextEdit* memo = dialog->Memo1;
    test::TypeThroughWindow(dialog->windowHandle(), "abc");
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Backspace);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Delete);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Tab);  // moves the focus, inserts nothing
    // The Tab above moved the focus to a button, so the memo needs it back for Ctrl+X and the keys
    // that follow.
    memo->setFocus();
    QTest::keyClick(dialog->windowHandle(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(memo->toPlainText(), MemoText());

    // Emptied first, so that text from an earlier copy cannot satisfy the check.
    QApplication::clipboard()->clear();
    QTest::keyClick(dialog->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), MemoText());

    QScrollBar* bar = memo->verticalScrollBar();
    // With nothing to scroll, Ctrl+Home and Ctrl+End would give the same value and the last check
    // could not hold.
    ASSERT_GT(bar->maximum(), 0);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Home, Qt::ControlModifier);
    const int top = bar->value();
    QTest::keyClick(dialog->windowHandle(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_GT(bar->value(), top);
}

TEST_F(TfrmAgreeTest, EnterAndEscInTheMemoDoNothing) {
    ShowActive();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        QTest::keyClick(dialog->windowHandle(), key);
        EXPECT_TRUE(dialog->isVisible());
        // 0 is the result of a dialog that has not been answered yet.
        EXPECT_EQ(dialog->result(), 0);
        EXPECT_EQ(dialog->Memo1->toPlainText(), MemoText());
    }
    EXPECT_FALSE(QFile::exists(IniPath()));
}

// Enter presses only the button that has the focus; Esc closes nothing.
TEST_F(TfrmAgreeTest, KeysOnAFocusedButton) {
    // A result of 0 stands for a dialog that stays open. Qt has separate key codes for Return and
    // the keypad's Enter, hence a row for both.
    const struct {
        const char* name;
        bool agreeButton;
        Qt::Key key;
        int result;
    } cases[] = {
        {"Enter on agree", true, Qt::Key_Return, kModalResultOk},
        {"keypad Enter on agree", true, Qt::Key_Enter, kModalResultOk},
        {"Space on agree", true, Qt::Key_Space, kModalResultOk},
        {"Enter on refuse", false, Qt::Key_Return, kModalResultCancel},
        {"Esc on agree", true, Qt::Key_Escape, 0},
        {"Esc on refuse", false, Qt::Key_Escape, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own folder and dialog, since agreeing closes the dialog and writes the
        // file.
        QTemporaryDir folder;
        TIniFileIo io(folder.filePath("kolvara").toStdString());
        TfrmAgree dlg(io);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QPushButton* button = c.agreeButton ? dlg.Button1 : dlg.Button2;
        button->setFocus();
        QTest::keyClick(dlg.windowHandle(), c.key);
        EXPECT_EQ(dlg.result(), c.result);
        EXPECT_EQ(dlg.isVisible(), c.result == 0);
        // Rows that do not agree expect no bytes at all: neither refusing nor Esc may write the
        // settings.
        EXPECT_EQ(ReadFileBytes(folder.filePath("kolvara.ini")),
                  c.result == kModalResultOk ? kAgreedFile : QByteArray());
    }
}

// Closes the same dialog twice, first shown without exec() and then inside it, and expects Cancel
// both times.
TEST_F(TfrmAgreeTest, CloseBoxGivesCancel) {
    ShowActive();
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), kModalResultCancel);

    // Set before exec(), which blocks until the dialog is closed.
    driver.OnNextModal([](QWidget* modal) { modal->close(); });
    EXPECT_EQ(dialog->exec(), kModalResultCancel);
    EXPECT_FALSE(QFile::exists(IniPath()));
}

// OnUpdateFile serves as a probe in the middle of the click on Button1: the result is already Ok
// and the dialog still visible. Once exec() has returned, the dialog is hidden and the file is
// written.
TEST_F(TfrmAgreeTest, AgreeSetsOkBeforeItsHandlerWrites) {
    // Stays empty until the hook runs, which tells a hook that was never called from one that saw
    // the result 0.
    std::optional<int> resultWhileWriting;
    bool visibleWhileWriting = false;
    settings->OnUpdateFile = [&](TIniFileIo&) {
        resultWhileWriting = dialog->result();
        visibleWhileWriting = dialog->isVisible();
    };
    QWidget* focusedAtOpen = nullptr;
    driver.OnNextModal([&](QWidget* modal) {
        focusedAtOpen = modal->focusWidget();
        static_cast<TfrmAgree*>(modal)->Button1->click();
    });
    EXPECT_EQ(dialog->exec(), kModalResultOk);
    EXPECT_EQ(focusedAtOpen, dialog->Memo1);
    ASSERT_TRUE(resultWhileWriting.has_value());
    EXPECT_EQ(*resultWhileWriting, kModalResultOk);
    EXPECT_TRUE(visibleWhileWriting);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ReadFileBytes(IniPath()), kAgreedFile);
    EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
}  // namespace kolvara
