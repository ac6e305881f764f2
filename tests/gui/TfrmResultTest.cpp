// The result window: Ctrl+S saves the HTML, the busy cursor during long work,
// and the editing keys reaching the view through the window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <optional>

#include "DesktopInput.h"
#include "FakeDesktop.h"
#include "ModalDriver.h"
#include "common/CodePage.h"
#include "common/qt/ErrorBox.h"
#include "common/qt/WindowTitle.h"
#include "convert/ConvertRun.h"
#include "result/qt/ClipboardWriter.h"
#include "result/qt/ResultView.h"
#include "result/qt/TfrmResult.h"

namespace kolvara {
namespace {

class TfrmResultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        desktop.saveAs = [this](QWidget*, const QString& suggested) {
            suggestions << suggested;
            return chosen;
        };
        form = new TfrmResult(&owner);
        SetExactWindowTitle(form, dir.filePath("picture.v2.png"));
        form->SetPictureFile(dir.filePath("picture.v2.png"));
        // 120 rows of 100 cells in many colours: over a megabyte of HTML.
        RichEditDocument& doc = Doc();
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 100; ++x) {
                const auto c = static_cast<ColorRef>(x * 2 | (y * 2) << 8 | ((x / 10) * 25) << 16);
                AppendColoredText(doc, *codepage::Utf8ToCp932("■"), c, c);
            }
            doc.ReplaceSel("\r\n");
        }
        form->RichEdit1->DocumentChanged();
        owner.show();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        form->RichEdit1->setFocus();
    }

    RichEditDocument& Doc() { return form->RichEdit1->Document(); }
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QTest::keyClick(form->windowHandle(), key, mods);
    }
    // The HTML part of what the copy button places on the clipboard.
    QByteArray CopyButtonHtml() {
        // The handler takes the data over and has to delete it; html keeps its bytes beyond that.
        // Returning true reports that the clipboard accepted them.
        QByteArray html;
        desktop.clipboard = [&](QMimeData* data) {
            html = data->data("text/html");
            delete data;
            return true;
        };
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // The handler refers to the local html, so it must not stay set after this function
        // returns.
        desktop.clipboard = nullptr;
        return html;
    }

    QTemporaryDir dir;
    test::FakeDesktop desktop;
    QStringList& errors = desktop.errors;
    QStringList suggestions;
    QString chosen;
    // Declared after desktop, so it and its child form are destroyed while desktop still exists.
    QWidget owner;
    TfrmResult* form = nullptr;  // owned by owner
};

TEST_F(TfrmResultTest, TextTypedAtTheEndIsCopiedAndSavedWholeAndTheCaretStays) {
    // The final line break deleted and a word typed in its place, with keys
    // through the window as the user types them (Ctrl+End: the end of the text).
    Press(Qt::Key_End);
    Press(Qt::Key_Backspace, Qt::NoModifier);
    for (const char c : {'E', 'N', 'D'}) QTest::keyClick(form->windowHandle(), c);
    const int32_t caret = Doc().Caret();
    ASSERT_EQ(caret, Doc().TextLength());
    ASSERT_EQ(Doc().Text().substr(Doc().Text().size() - 5), *codepage::Utf8ToCp932("■END"));

    const QByteArray html = CopyButtonHtml();
    // Typed in the colours at the caret, into the last cell's run.
    EXPECT_TRUE(html.contains("■END</FONT>この画像は")) << html.right(400).toStdString();
    EXPECT_EQ(Doc().Caret(), caret);
    EXPECT_EQ(Doc().Anchor(), caret);

    chosen = dir.filePath("edited.html");
    Press(Qt::Key_S);
    EXPECT_EQ(test::ReadFileBytes(chosen), html);
    EXPECT_EQ(Doc().Caret(), caret);
}

TEST_F(TfrmResultTest, TheOfferedNameFitsTheFileSystem) {
    // Pictures whose names take the file system's whole 255 bytes: ".html"
    // is longer than their extension, so the name is shortened, a whole
    // character at a time, and a file of that name can be made.
    const struct {
        const char* name;
        QString base;
    } cases[] = {
        {"ASCII", QString(251, QLatin1Char('a'))},
        {"three bytes a character", QString(83, QChar(0x3042)) + QStringLiteral("ab")},
        {"four bytes a character",
         QString::fromUtf8(QByteArray("\xF0\x9F\x98\x80").repeated(62)) + QStringLiteral("abc")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString picture = dir.filePath(c.base + QStringLiteral(".png"));
        ASSERT_EQ(QFile::encodeName(QFileInfo(picture).fileName()).size(), 255);
        form->SetPictureFile(picture);
        const QString suggested = form->SuggestedSavePath();
        const QByteArray name = QFile::encodeName(QFileInfo(suggested).fileName());
        EXPECT_LE(name.size(), 255);
        EXPECT_GE(name.size(), 250);
        EXPECT_TRUE(name.endsWith(".html"));
        EXPECT_TRUE(QString::fromUtf8(name).toUtf8() == name) << "a character was cut";
        EXPECT_TRUE(suggested.startsWith(dir.path()));
        // And saving to it works.
        chosen = suggested;
        errors.clear();
        Press(Qt::Key_S);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
        EXPECT_TRUE(QFileInfo(suggested).isFile());
    }
}

TEST_F(TfrmResultTest, CtrlSSavesTheHtmlPartOfTheCopyButtonsPayload) {
    chosen = dir.filePath("saved.html");
    // The save has to replace a file that is already there; bytes left from the old one would
    // break the comparison with the copied HTML.
    QFile old(chosen);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file");
    old.close();
    // A selection made backwards, from 30 to 10. Saving has to cover the whole document all the
    // same and must not swap the two ends.
    Doc().SetSelection(30, 10);
    const std::string text = Doc().Text();

    Press(Qt::Key_S);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    ASSERT_EQ(suggestions, QStringList{dir.filePath("picture.v2.html")});
    const QByteArray saved = test::ReadFileBytes(chosen);
    ASSERT_GT(saved.size(), 1 << 20);
    // The document and the user's selection stay as they were.
    EXPECT_EQ(Doc().Text(), text);
    EXPECT_EQ(Doc().Anchor(), 30);
    EXPECT_EQ(Doc().Caret(), 10);

    const QByteArray html = CopyButtonHtml();
    EXPECT_EQ(saved, html);
    EXPECT_TRUE(saved.startsWith("<!DOCTYPE HTML PUBLIC"));
    EXPECT_TRUE(saved.endsWith("<!--EndFragment--></BODY></HTML>\r\n"));
    // Nothing else is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"saved.html"});
}

TEST_F(TfrmResultTest, CancelledDialogWritesNothing) {
    // An empty path is what the replaced save dialog returns when the user cancels.
    chosen.clear();
    Press(Qt::Key_S);
    EXPECT_EQ(suggestions.size(), 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(TfrmResultTest, FailedSaveShowsTheMessageAndLosesNothing) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // A FIFO nobody reads: writing into it would hold the window for ever.
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* name;
        QString path;
        QString reason;  // why, in the program's words
    } cases[] = {
        {"a folder that does not exist", dir.filePath("missing/saved.html"),
         QStringLiteral("フォルダーかファイルがありません")},
        {"a folder in the file's place", dir.filePath("folder"), QStringLiteral("フォルダーです")},
        {"a FIFO in the file's place", fifo, QStringLiteral("通常のファイルではありません")},
    };
    const std::string text = Doc().Text();
    for (const auto& c : cases) {
        errors.clear();
        chosen = c.path;
        Press(Qt::Key_S);
        ASSERT_EQ(errors.size(), 1) << c.name;
        EXPECT_EQ(errors[0],
                  QStringLiteral("ファイル %1 を作成できません（%2）.").arg(c.path, c.reason))
            << c.name;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.name;
        EXPECT_EQ(Doc().Text(), text) << c.name;
        EXPECT_TRUE(form->isVisible()) << c.name;
    }
    EXPECT_TRUE(QDir(dir.filePath("folder")).isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::System | QDir::Hidden), QStringList{"fifo"});

    // The window goes on working: the next save succeeds.
    errors.clear();
    chosen = dir.filePath("saved.html");
    Press(Qt::Key_S);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(test::ReadFileBytes(chosen), CopyButtonHtml());
}

TEST_F(TfrmResultTest, ClipboardServesEveryRequestFromTheOnePayload) {
    QMimeData* placed = nullptr;
    desktop.clipboard = [&](QMimeData* data) {
        // Accepting the data makes the test its owner; it is deleted below, in the middle of the
        // checks.
        placed = data;
        return true;
    };
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_NE(placed, nullptr);
    QByteArray whole = placed->data(HtmlFormatId);
    const QByteArray html = placed->data("text/html");
    ASSERT_GT(whole.size(), 1 << 20);
    // No copies: every request gets the payload's own bytes, the HTML part its tail.
    EXPECT_EQ(placed->data(HtmlFormatId).constData(), whole.constData());
    // The HTML part starts 151 bytes into the payload. Equal addresses, not just equal bytes, show
    // that the megabyte is shared.
    EXPECT_EQ(html.constData(), whole.constData() + 151);
    EXPECT_EQ(placed->data("text/html").constData(), html.constData());
    EXPECT_EQ(html, whole.mid(151));
    // A transfer that outlives the clipboard's data keeps its bytes.
    const QByteArray expected(whole.constData() + 151, whole.size() - 151);
    whole.clear();
    delete placed;
    EXPECT_EQ(html, expected);
    // html runs to the payload's end, so the payload's own terminating zero serves it as well.
    EXPECT_EQ(html.constData()[html.size()], '\0');
}

TEST_F(TfrmResultTest, CopyButtonShowsTheBusyCursorWhileItWorks) {
    // Stays empty if no override cursor is set, and an empty optional does not equal
    // Qt::WaitCursor.
    std::optional<Qt::CursorShape> during;
    desktop.clipboard = [&](QMimeData* data) {
        if (const QCursor* cursor = QGuiApplication::overrideCursor()) during = cursor->shape();
        delete data;
        return true;
    };
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(during, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Also when the clipboard refuses.
    desktop.clipboard = [](QMimeData* data) {
        delete data;
        return false;
    };
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(TfrmResultTest, EditingKeysReachTheViewThroughTheWindow) {
    const FormattedText before = Doc().Copy(0, Doc().TextLength());
    Press(Qt::Key_Home);
    test::TypeThroughWindow(form->windowHandle(), "ab");
    // Six bytes: the typed "ab" and two squares, which take two bytes each in code page 932. From
    // a length of n the text grows to n + 2, and the cut leaves n - 4.
    Doc().SetSelection(0, 6);
    Press(Qt::Key_X);
    EXPECT_EQ(Doc().Text().size(), before.text.size() - 4);
    // The first undo brings back the six bytes, the second takes away "ab", which counts as one
    // step although it was two keys.
    Press(Qt::Key_Z);
    Press(Qt::Key_Z);
    EXPECT_EQ(Doc().Copy(0, Doc().TextLength()), before);
    // One redo brings back the typing but not the cut, so "ab" stands at the start again.
    Press(Qt::Key_Y);
    EXPECT_EQ(Doc().Text().substr(0, 2), "ab");
    // The copy button still exports the whole document as it now stands.
    EXPECT_NE(CopyButtonHtml().indexOf("\">ab"), -1);
}

}  // namespace
}  // namespace kolvara
