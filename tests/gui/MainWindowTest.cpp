#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtEndian>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "DesktopInput.h"
#include "FakeDesktop.h"
#include "MainWindowState.h"
#include "ads/qt/GetHtmlThread.h"
#include "app/PreviewImage.h"
#include "app/TfrmMain.h"
#include "common/CodePage.h"
#include "common/qt/ErrorBox.h"
#include "common/qt/ProgramFont.h"
#include "components/qt/FormCtrl.h"
#include "convert/GridMath.h"
#include "convert/qt/DecoderProcess.h"
#include "convert/qt/FontMeasurer.h"
#include "result/ClipboardHtml.h"
#include "result/qt/ClipboardWriter.h"
#include "result/qt/ResultView.h"
#include "result/qt/TfrmResult.h"

namespace kolvara {
namespace {

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<TfrmMain>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        download = MainWindowState(*window).FetchThread();
    }
    void TearDown() override {
        window.reset();
        // Its list download went with it.
        EXPECT_TRUE(DownloadEnded(download));
    }
    // The window again, new, with its pictures decoded by helper.
    void ReopenWithHelper(const QString& helper) {
        window.reset();
        EXPECT_TRUE(DownloadEnded(download));
        window =
            std::make_unique<TfrmMain>(QCoreApplication::applicationFilePath(), nullptr, helper);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        download = MainWindowState(*window).FetchThread();
    }

    // Writes a picture of one colour as PNG, whatever extension the name has, and returns its full
    // path. A single colour lets a test predict the colour of each converted character. Using the
    // same name twice replaces the first file.
    QString Picture(const QString& name, int w, int h, QRgb color = qRgb(10, 200, 30)) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }
    // Writes the bytes unchanged, for content no image writer would produce. The QFile closes when
    // the method returns, so the caller finds the complete file on disk.
    QString File(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // A file manager's drop on the window at `at` (the preview by default),
    // then the event loop, where the drop handler runs and the picture loads.
    bool Drop(const QStringList& paths, bool localFiles = true, QPoint at = QPoint(300, 150)) {
        const bool accepted = DropOnly(paths, localFiles, at);
        WaitForLoads();
        return accepted;
    }
    // The drop alone: its picture may still be loading.
    bool DropOnly(const QStringList& paths, bool localFiles = true, QPoint at = QPoint(300, 150)) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths) urls << (localFiles ? QUrl::fromLocalFile(p) : QUrl(p));
        test::SetFileManagerData(mime, urls);
        const bool accepted = test::DropThroughWindow(window.get(), at, mime);
        QCoreApplication::processEvents();
        return accepted;
    }

    // Until no picture is loading any more, once the handlers queued so far
    // have run.
    void WaitForLoads() {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !MainWindowState(*window).Loading(); }, 120000))
            << "the picture never finished loading";
    }

    // Finds the result windows as children of the main window. A closed one is still found until
    // its deferred deletion has run, so tests send those events before they count.
    QList<TfrmResult*> ResultWindows() const { return window->findChildren<TfrmResult*>(); }

    // The label a picture of w × h gets with 32 rows of "■".
    static QString EstimateFor(int w, int h) {
        // The two bytes are "■" in Shift_JIS. The cell size is measured with the program font
        // instead of being written down, because it depends on the fonts installed.
        const Extent e = FontMeasurer(ProgramFont()).Measure("\x81\xa1");
        // The division drops the fraction before 2 is added. With a cell as wide as it is high,
        // 640 x 480 gives 32 * 640 / 480 = 42, so 44 per row and 44 * 32 = 1408 in all.
        const int perRow = (32 * e.cy * w / e.cx) / h + 2;
        return QStringLiteral("%1文字 x 32行 = %2文字").arg(perRow).arg(perRow * 32);
    }

    // A key with Ctrl, as a user presses it: into the window, where the
    // focused control sees it first.
    void CtrlKey(Qt::Key key) {
        QTest::keyClick(window->windowHandle(), key, Qt::ControlModifier);
        QCoreApplication::processEvents();
        WaitForLoads();
    }

    QTemporaryDir dir;
    test::FakeDesktop desktop;
    QStringList& errors = desktop.errors;
    std::unique_ptr<TfrmMain> window;
    // The window's list download.
    QPointer<TGetHtmlThread> download;
};

TEST_F(MainWindowTest, TitleGeometryAndInitialState) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kolvara  Ver0.11"));
    EXPECT_EQ(window->size(), QSize(457, 320));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());  // fixed border
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->Button1->isEnabled());
    EXPECT_EQ(window->Button1->geometry(), QRect(8, 144, 153, 25));
    EXPECT_EQ(window->Button1->text(), QStringLiteral("作成開始"));
    EXPECT_EQ(window->ComboBox1->currentText(), QStringLiteral("32"));
    EXPECT_EQ(window->ComboBox1->count(), 8);
    EXPECT_EQ(window->ComboBox1->itemText(7), QStringLiteral("64"));
    EXPECT_EQ(window->Edit1->text(), QStringLiteral("■"));
    EXPECT_TRUE(window->Label1->text().isEmpty());
    EXPECT_TRUE(window->lblSize->text().isEmpty());
    EXPECT_EQ(window->Panel1->geometry(), QRect(168, 40, 281, 257));
    // The picture fills the panel except for a border of one pixel on each side: 281 - 2 = 279 and
    // 257 - 2 = 255, in the panel's own coordinates.
    EXPECT_EQ(window->Image1->geometry(), QRect(1, 1, 279, 255));
    EXPECT_FALSE(window->ComboBox2->isVisible());
    EXPECT_GE(window->lblCm->x(), window->width());  // the ticker starts out of sight
    // Tab goes through the start button, the rows field and the string field.
    window->Button1->setEnabled(true);
    // A disabled widget cannot take the focus, and without a picture the button is disabled; hence
    // it is enabled by hand first.
    window->Button1->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    // An editable combo box and its line edit share the focus, so either one counts as the rows
    // field.
    EXPECT_TRUE(window->ComboBox1->hasFocus() || window->ComboBox1->lineEdit()->hasFocus());
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    EXPECT_TRUE(window->Edit1->hasFocus());
}

TEST_F(MainWindowTest, DropLoadsFirstFileAndEstimates) {
    const QString first = Picture("first.png", 640, 480);
    const QString second = Picture("second.png", 100, 50);
    Drop({first, second});
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), first);
    EXPECT_TRUE(window->Image1->isVisible());
    EXPECT_EQ(window->lblSize->text(), QStringLiteral("first.png  幅 640 x 高さ 480"));
    const Extent e = FontMeasurer(ProgramFont()).Measure("\x81\xa1");
    const int perRow = (32 * e.cy * 640 / e.cx) / 480 + 2;
    EXPECT_EQ(window->Label1->text(),
              QStringLiteral("%1文字 x 32行 = %2文字").arg(perRow).arg(perRow * 32));
    EXPECT_EQ(window->Label1->x(), 8);
    EXPECT_TRUE(window->Button1->isEnabled());
}

TEST_F(MainWindowTest, DropWithoutLocalFilesDoesNothing) {
    Drop({QStringLiteral("https://example.test/a.png")}, false);
    EXPECT_TRUE(MainWindowState(*window).CurrentPictureFile().isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, FailedLoadsKeepEverythingTheNameIncluded) {
    const QString good = Picture("good.png", 320, 240);
    Drop({good});
    const QString label = window->Label1->text();
    const QString size = window->lblSize->text();
    struct Case {
        QString path;
        QString message;
    } cases[] = {
        {File("scan.PSD", "8BPS"), QStringLiteral("拡張子 .PSD の画像形式は処理できません.")},
        {dir.filePath("missing.png"),
         QStringLiteral("ファイル %1 は開けません.").arg(dir.filePath("missing.png"))},
        {File("broken.png", "\x89PNG\r\n\x1a\n garbage"), QString()},
    };
    for (const Case& c : cases) {
        errors.clear();
        Drop({c.path});
        ASSERT_EQ(errors.size(), 1) << c.path.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(errors[0], c.message);
        }
        EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), good);
        EXPECT_EQ(MainWindowState(*window).CurrentPicture().Width(), 320);
        EXPECT_EQ(window->lblSize->text(), size);
        EXPECT_EQ(window->Label1->text(), label);
        EXPECT_TRUE(window->Button1->isEnabled());
    }
    // The next result window is the picture actually converted, in its
    // caption and in the name offered for saving.
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    const QList<TfrmResult*> forms = ResultWindows();
    ASSERT_EQ(forms.size(), 1);
    EXPECT_EQ(forms[0]->windowHandle()->title(), good);
    EXPECT_EQ(forms[0]->SuggestedSavePath(), dir.filePath("good.html"));
}

// Follows the label and the button as the two fields change. setEditText triggers the
// recalculation without going through the key filter, so values can be set here that typing could
// not produce.
TEST_F(MainWindowTest, EstimateRules) {
    // Before any picture: changes keep the button disabled and the label empty.
    window->ComboBox1->setEditText(QStringLiteral("16"));
    EXPECT_FALSE(window->Button1->isEnabled());
    EXPECT_TRUE(window->Label1->text().isEmpty());

    Drop({Picture("p.png", 640, 480)});
    ASSERT_TRUE(window->Button1->isEnabled());
    window->ComboBox1->setEditText(QStringLiteral("0"));
    // Zero rows is a valid number: (0 * ...) / 480 + 2 gives 2 per row, and 2 * 0 gives 0 in
    // total. The button therefore stays enabled.
    EXPECT_EQ(window->Label1->text(), QStringLiteral("2文字 x 0行 = 0文字"));
    EXPECT_TRUE(window->Button1->isEnabled());

    // An empty rows text: the message, and the estimate stays as it was.
    window->ComboBox1->setEditText(QString());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("'' is not a valid integer value."));
    EXPECT_EQ(window->Label1->text(), QStringLiteral("2文字 x 0行 = 0文字"));

    // An empty string: no message, label cleared, button disabled.
    window->ComboBox1->setEditText(QStringLiteral("8"));
    // Drops the message about the empty rows text, so that the next check sees only what clearing
    // the string field causes. The rows field was given a valid number first for the same reason.
    errors.clear();
    window->Edit1->clear();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(window->Label1->text().isEmpty());
    EXPECT_FALSE(window->Button1->isEnabled());
}

TEST_F(MainWindowTest, DropsReachTheHandlerWhereverTheyLand) {
    const struct {
        const char* where;
        QPoint at;
    } cases[] = {
        {"preview panel", {300, 150}}, {"rows field", {100, 58}},  {"string field", {100, 90}},
        {"start button", {80, 156}},   {"ticker strip", {20, 10}}, {"size label", {300, 306}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ++n;
        const QString path = Picture(QStringLiteral("p%1.png").arg(n), 30 + n, 20);
        EXPECT_TRUE(Drop({path}, true, c.at));
        EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), path);
        EXPECT_EQ(MainWindowState(*window).CurrentPicture().Width(), 30 + n);
        // Neither field took the dropped URL as text.
        EXPECT_EQ(window->ComboBox1->currentText(), QStringLiteral("32"));
        EXPECT_EQ(window->Edit1->text(), QStringLiteral("■"));
        EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    }
}

TEST_F(MainWindowTest, DropOfANameThatIsNotUtf8) {
    // A file manager sends the name's own bytes percent-encoded (Shift_JIS here).
    const QString plain = Picture("plain.png", 44, 33);
    const QByteArray native = QFile::encodeName(dir.path()) + "/bad\x82\xa0name.png";
    ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), native.constData()), 0);
    QMimeData mime;
    test::SetFileManagerData(
        mime, {QUrl(QString::fromLatin1("file://" + native.toPercentEncoding("/")))});
    EXPECT_TRUE(test::DropThroughWindow(window.get(), QPoint(300, 150), mime));
    WaitForLoads();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    EXPECT_EQ(MainWindowState(*window).CurrentPicture().Width(), 44);
    EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), QFile::decodeName(native));
    ::unlink(native.constData());  // the temporary folder cannot name it to remove it
}

TEST_F(MainWindowTest, DropFinishesBeforeItsHandlerShowsAnything) {
    const QString broken = File("broken.png", "\x89PNG\r\n\x1a\n garbage");
    bool dropReturned = false;
    desktop.onError = [&](const QString&) {
        EXPECT_TRUE(dropReturned) << "the box came up inside the drop";
    };
    QMimeData mime;
    test::SetFileManagerData(mime, {QUrl::fromLocalFile(broken)});
    EXPECT_TRUE(test::DropThroughWindow(window.get(), QPoint(300, 150), mime));
    dropReturned = true;
    EXPECT_TRUE(errors.isEmpty());
    WaitForLoads();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), QString());  // it never loaded
}

// A helper that waits before it decodes, long enough to do something else:
// the real helper after the pause, and its process id written beside it.
QString SlowHelper(const QString& folder, const char* pause) {
    const QString helper = DecoderHelperPath();
    EXPECT_FALSE(helper.isEmpty());
    const QString path = folder + "/slow-helper";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(folder) + "/helper.pid'\nsleep " +
               pause + "\nexec '" + QFile::encodeName(helper) + "' \"$@\"\n");
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    return path;
}

TEST_F(MainWindowTest, WindowRunsOnWhileAPictureLoadsAndLaterDropsWaitTheirTurn) {
    ReopenWithHelper(SlowHelper(dir.path(), "1"));
    const QString metafile = dir.filePath("slow.wmf");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOLVARA_TEST_DATA "/rect.wmf"), metafile));
    const QString second = Picture("second.png", 100, 50);

    DropOnly({metafile});
    // The window answers at once: the picture is still to come, the pointer
    // says so, and the fields take keys.
    EXPECT_TRUE(MainWindowState(*window).Loading());
    EXPECT_TRUE(MainWindowState(*window).CurrentPicture().IsEmpty());
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
    window->Edit1->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_A);
    EXPECT_EQ(window->Edit1->text(), QStringLiteral("■a"));
    // A second drop waits for the first.
    DropOnly({second});
    EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), QString());

    // The metafile's picture comes first, then is replaced.
    QStringList shown;
    QObject::connect(window.get(), &TfrmMain::PictureLoaded,
                     [&] { shown << MainWindowState(*window).CurrentPictureFile(); });
    WaitForLoads();
    EXPECT_EQ(shown, (QStringList{metafile, second}));
    EXPECT_EQ(MainWindowState(*window).CurrentPicture().Height(), 50);
    EXPECT_EQ(window->lblSize->text(), QStringLiteral("second.png  幅 100 x 高さ 50"));
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(window->Button1->isEnabled());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
}

// The start button pressed while the picture loads, as a user does right
// after a drop: the run follows on the picture that came; after a failed load
// its box is the only answer.
TEST_F(MainWindowTest, StartPressedWhileLoadingRunsOnThePictureThatCame) {
    struct Case {
        const char* name;
        QByteArray bytes;  // empty: a picture of 40 x 20
        bool runs;
    };
    const Case cases[] = {{"later.png", {}, true},
                          {"broken.png", "\x89PNG\r\n\x1a\nbroken", false}};
    ReopenWithHelper(SlowHelper(dir.path(), "1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path = dir.filePath(c.name);
        if (c.bytes.isEmpty()) {
            path = Picture(c.name, 40, 20);
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        for (TfrmResult* form : ResultWindows()) delete form;
        errors.clear();

        DropOnly({path});
        ASSERT_TRUE(MainWindowState(*window).Loading());
        ASSERT_TRUE(window->Button1->isEnabled());
        QTest::mouseClick(window->Button1, Qt::LeftButton);
        EXPECT_TRUE(ResultWindows().isEmpty());
        WaitForLoads();

        const QList<TfrmResult*> forms = ResultWindows();
        if (c.runs) {
            ASSERT_EQ(forms.size(), 1);
            EXPECT_EQ(forms[0]->windowHandle()->title(), path);
            EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
        } else {
            EXPECT_TRUE(forms.isEmpty());
            EXPECT_EQ(errors.size(), 1);
        }
    }
}

TEST_F(MainWindowTest, ClosingWhileAPictureLoadsEndsItsDecoder) {
    // A helper that would take a minute.
    ReopenWithHelper(SlowHelper(dir.path(), "60"));
    DropOnly({Picture("p.png", 8, 8)});
    ASSERT_TRUE(MainWindowState(*window).Loading());
    const QString pidFile = dir.filePath("helper.pid");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(pidFile).size() > 0; }, 20000));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t helper = file.readAll().trimmed().toInt();
    ASSERT_GT(helper, 0);
    ASSERT_EQ(::kill(helper, 0), 0);
    // The window goes, as when the program ends: the helper is killed and
    // reaped by then, not left to finish its minute.
    window.reset();
    EXPECT_EQ(::kill(helper, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(MainWindowTest, RowsFieldTakesDigitsOnlyByKeyAndByInputMethod) {
    // Tab gives the focus to the combo box, as a user's Tab does; keys then go
    // from the window to it and on to its edit.
    window->Button1->setEnabled(true);
    window->Button1->setFocus();
    QWindow* keys = window->windowHandle();
    QTest::keyClick(keys, Qt::Key_Tab);
    ASSERT_TRUE(window->ComboBox1->hasFocus());
    QLineEdit* rows = window->ComboBox1->lineEdit();
    // With "32" selected the first accepted digit replaces it. From "a-1b2" the letters and the
    // minus are dropped, 1 replaces the selection and 2 follows, which gives "12".
    rows->selectAll();
    test::TypeThroughWindow(keys, "a-1b2");
    EXPECT_EQ(rows->text(), QStringLiteral("12"));
    QTest::keyClick(keys, Qt::Key_Backspace);  // discarded like every other control character
    EXPECT_EQ(rows->text(), QStringLiteral("12"));
    test::TypeThroughWindow(keys, "345");
    // Only the 3 still fits after "12"; 4 and 5 exceed the length of three.
    EXPECT_EQ(rows->text(), QStringLiteral("123"));  // three characters at most
    QTest::keyClick(keys, Qt::Key_Home);
    QTest::keyClick(keys, Qt::Key_Delete);  // keys without a character still work
    EXPECT_EQ(rows->text(), QStringLiteral("23"));

    // An input method commits to whatever has the focus; only digits stay.
    const struct {
        QString commit;
        QString text;
    } commits[] = {
        {QStringLiteral("１a"), QStringLiteral("23")},
        {QStringLiteral("x4"), QStringLiteral("234")},
        {QStringLiteral("－"), QStringLiteral("234")},
    };
    // Home and Delete left the cursor in front of "23". Without this move the committed 4 would
    // give "423" instead of "234".
    rows->end(false);
    for (const auto& c : commits) {
        QInputMethodEvent input;
        input.setCommitString(c.commit);
        // Sent to the object that has the focus rather than to the line edit itself, as an input
        // method would do it. Full-width forms such as "１" do not count as digits here.
        QCoreApplication::sendEvent(QGuiApplication::focusObject(), &input);
        EXPECT_EQ(rows->text(), c.text) << c.commit.toStdString();
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
}

TEST_F(MainWindowTest, PreviewPanelCoversALongEstimate) {
    // An extreme shape with many rows makes the text long: with a cell as wide as it is high, 999
    // * 4000 / 100 + 2 = 39962 per row and 39922038 in total.
    Drop({Picture("wide.png", 4000, 100)});
    window->ComboBox1->setEditText(QStringLiteral("999"));
    // Makes sure that the label really reaches under the panel; otherwise the point tested below
    // would prove nothing about which of them is on top.
    ASSERT_GT(window->Label1->geometry().right(), window->Panel1->x());
    const QPoint overlap(window->Panel1->x() + 5, window->Label1->y() + 6);
    // childAt returns the topmost child at that point. It may be the panel or something inside it,
    // such as the picture, but not the label.
    QWidget* top = window->childAt(overlap);
    EXPECT_TRUE(top == window->Panel1 || window->Panel1->isAncestorOf(top));
}

TEST_F(MainWindowTest, StringFieldRefusesWhatCodePage932CannotHold) {
    window->Edit1->setFocus();
    window->Edit1->end(false);
    // A key that types é (no Shift_JIS character), handed to the window, which
    // passes it to the control that has the focus.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("é"));
    QCoreApplication::sendEvent(window->windowHandle(), &typed);
    // The refusal is shown from a timer of the event loop, once the key is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(window->Edit1->text(), QStringLiteral("■"));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Shift_JIS")));
}

// Runs twice with different strings and checks that each window keeps its own document. The second
// string is set after the first run, so text shared between the windows would show up in the first
// one.
TEST_F(MainWindowTest, RunsOpenIndependentResultWindows) {
    // A name with Qt's placeholder for a modified mark: the caption shows it as it is.
    const QString path = Picture("run[*].png", 40, 30, qRgb(0x11, 0x22, 0x33));
    Drop({path});
    window->ComboBox1->setEditText(QStringLiteral("4"));
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    window->Edit1->setText(QStringLiteral("ab"));
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    const QList<TfrmResult*> forms = ResultWindows();
    ASSERT_EQ(forms.size(), 2);
    const Extent block = FontMeasurer(ProgramFont()).Measure("\x81\xa1");
    // The same division as in the estimate but without the 2 added: for a cell as wide as it is
    // high, 4 * 40 / 30 = 5 columns.
    const int columns = (4 * block.cy * 40 / block.cx) / 30;
    const RichEditDocument& first = forms[0]->RichEdit1->Document();
    EXPECT_EQ(first.LineCount(), 5);  // four rows and the empty line after the last break
    // Positions count bytes, and "■" takes two in Shift_JIS, so 5 columns end at position 10.
    EXPECT_EQ(first.LineEnd(0), 2 * columns);
    // The document keeps red in the lowest byte, so the picture's 11 22 33 reads back as 332211.
    EXPECT_EQ(first.FormatAt(0).back, 0x00332211u);
    // Asks the window handle, because its title has Qt's placeholder already resolved and is what
    // the user sees.
    EXPECT_EQ(forms[0]->windowHandle()->title(), path);
    EXPECT_TRUE(forms[0]->isVisible());
    // Owned by the main window: above it, and minimised with it.
    EXPECT_EQ(forms[0]->windowHandle()->transientParent(), window->windowHandle());
    // The 8 is 2 for each of the 4 rows, so the count agrees with the estimate formula: with 5
    // columns, 4 * 5 + 8 = 28 = (5 + 2) * 4.
    EXPECT_EQ(forms[0]->Label1->text(), QStringLiteral("文字数: %1文字").arg(4 * columns + 8));
    EXPECT_EQ(forms[1]->RichEdit1->Document().Text().substr(0, 2), "ab");

    // Closing one leaves the other and the main window.
    forms[0]->close();
    // The closed form is deleted by a posted event, which no event loop handles here; without
    // sending it the form would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ResultWindows().size(), 1);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, FailedRunShowsNoWindow) {
    Drop({Picture("p.png", 64, 48)});
    // A negative number still reads as an integer, so the field itself raises no complaint about
    // its format and the failure comes from the run.
    window->ComboBox1->setEditText(QStringLiteral("-5"));  // pasted: the filter never saw it
    // Clears whatever the edit may have reported, so that the one message counted below belongs to
    // the click.
    errors.clear();
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("システム リソースが足りません."));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ResultWindows().isEmpty());
}

// Copies three times: once before an edit and twice after it. Comparing the payloads shows that a
// copy reflects the document as it now stands and that copying does not alter it.
TEST_F(MainWindowTest, CopyPlacesTheEditedDocumentAsHtml) {
    Drop({Picture("p.png", 20, 10, qRgb(255, 0, 0))});
    window->ComboBox1->setEditText(QStringLiteral("2"));
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    TfrmResult* form = ResultWindows().value(0);
    ASSERT_NE(form, nullptr);

    QList<QByteArray> html, whole;
    QStringList formats;
    // The hook stands at the point where data would go to the clipboard and owns what it is given,
    // so it must delete it. Returning true reports success; false, further down, reports that the
    // clipboard could not be opened.
    desktop.clipboard = [&](QMimeData* data) {
        formats = data->formats();
        html << data->data("text/html");
        whole << data->data(HtmlFormatId);
        delete data;
        return true;
    };
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    // An edit: a typed "<x>" at the start.
    form->RichEdit1->setFocus();
    QTest::keyClick(form->windowHandle(), Qt::Key_Home, Qt::ControlModifier);
    test::TypeThroughWindow(form->windowHandle(), "<x>");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTest::mouseClick(form->Button1, Qt::LeftButton);

    ASSERT_EQ(whole.size(), 3);
    EXPECT_EQ(formats, QStringList({"text/html", HtmlFormatId}));
    EXPECT_EQ(whole[1], whole[2]);  // copying twice places the same payload twice
    for (int i = 0; i < 3; ++i) {
        const std::string payload = whole[i].toStdString();
        const ClipboardHtmlOffsets o = ParseClipboardHtmlHeader(payload);
        EXPECT_EQ(o.endHtml, payload.size());
        // The plain HTML form must be exactly the part of the payload that the header's offsets
        // mark, without the header itself.
        EXPECT_EQ(html[i].toStdString(), payload.substr(o.startHtml, o.endHtml - o.startHtml));
    }
    EXPECT_NE(whole[0].indexOf("COLOR=#FF0000"), -1);
    // The typed text must be missing from the first copy and appear escaped in the second, so that
    // it is shown as text and not read as a tag.
    EXPECT_EQ(whole[0].indexOf("&lt;x&gt;"), -1);
    EXPECT_NE(whole[1].indexOf("&lt;x&gt;"), -1);

    desktop.clipboard = [](QMimeData* data) {
        delete data;
        return false;
    };
    errors.clear();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("クリップボードを開くことができません."));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindowTest, ClosingTheMainWindowTakesTheResultWindowsAlong) {
    Drop({Picture("p.png", 8, 8)});
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    // A QPointer turns null when its object is destroyed, so it can be checked after the main
    // window is gone, when a plain pointer would dangle.
    QPointer<TfrmResult> form = ResultWindows().value(0);
    ASSERT_TRUE(form);
    window.reset();
    EXPECT_FALSE(form);
}

// Encoded picture bytes, as a browser's "Copy Image" offers them.
QByteArray Encoded(int w, int h, const char* format, QRgb color = qRgb(200, 40, 90)) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A BMP header announcing a picture far beyond the pixel limits.
QByteArray HugeBmpHeader() {
    // 54 bytes are the 14 of the file header and the 40 of the info header, with no pixels after
    // them. The fields written are the pixel offset, header size, width, height, planes and bits
    // per pixel. At 100000 x 100000, or ten thousand million pixels, the refusal has to come from
    // the announced size alone.
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    qToLittleEndian<quint32>(54, bmp.data() + 10);
    qToLittleEndian<quint32>(40, bmp.data() + 14);
    qToLittleEndian<qint32>(100000, bmp.data() + 18);
    qToLittleEndian<qint32>(100000, bmp.data() + 22);
    qToLittleEndian<quint16>(1, bmp.data() + 26);
    qToLittleEndian<quint16>(24, bmp.data() + 28);
    return bmp;
}

TEST_F(MainWindowTest, CtrlOOpensTheChosenFileLikeADrop) {
    const QString first = Picture("first.png", 64, 48);
    const QString broken = File("broken.png", "\x89PNG\r\n\x1a\n garbage");
    QString filter;
    QString answer;
    int asked = 0;
    desktop.openFile = [&](QWidget* owner, const QString& offered, const QString&) {
        ++asked;
        EXPECT_EQ(owner, window.get());
        filter = offered;
        return answer;
    };

    answer = first;
    CtrlKey(Qt::Key_O);
    ASSERT_EQ(asked, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), first);
    EXPECT_EQ(window->lblSize->text(), QStringLiteral("first.png  幅 64 x 高さ 48"));
    EXPECT_EQ(window->Label1->text(), EstimateFor(64, 48));
    EXPECT_TRUE(window->Button1->isEnabled());
    // Every readable type in either case, then any file (a name without an
    // extension is recognised by its content).
    const QString pictures = filter.section(QStringLiteral(";;"), 0, 0);
    for (const char* pattern : {"*.bmp", "*.ICO", "*.emf", "*.WMF", "*.jpg", "*.JPEG", "*.gif",
                                "*.png", "*.PNG", "*.webp", "*.tif", "*.TIFF", "*.svg", "*.SVGZ"})
        EXPECT_TRUE(pictures.contains(QString::fromLatin1(pattern))) << pattern;
    EXPECT_FALSE(pictures.contains(QStringLiteral("*.psd")));
    EXPECT_TRUE(filter.section(QStringLiteral(";;"), 1, 1).endsWith(QStringLiteral("(*)")))
        << filter.toStdString();

    // Cancelling changes nothing; a file that fails says so and keeps the picture.
    answer.clear();
    CtrlKey(Qt::Key_O);
    EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), first);
    answer = broken;
    CtrlKey(Qt::Key_O);
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("ファイル %1 は PNG").arg(broken)))
        << errors[0].toStdString();
    EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), first);
    EXPECT_EQ(window->lblSize->text(), QStringLiteral("first.png  幅 64 x 高さ 48"));
    EXPECT_EQ(MainWindowState(*window).CurrentPicture().Width(), 64);
}

TEST_F(MainWindowTest, CtrlVTakesCopiedFilesOrAPastedPicture) {
    const QString a = Picture("a.png", 40, 30);
    const QString b = Picture("b c.png", 50, 20);
    const QByteArray bUrl = QUrl::fromLocalFile(b).toEncoded();
    const QString pasted = QString::fromUtf8(kPastedPictureName);
    QMimeData mime;
    desktop.clipboardData = &mime;
    using Forms = std::vector<std::pair<const char*, QByteArray>>;
    const auto offer = [&](const Forms& forms) {
        mime.clear();
        for (const auto& [type, bytes] : forms) mime.setData(QString::fromLatin1(type), bytes);
    };
    const QByteArray uriList = QUrl::fromLocalFile(a).toEncoded() + "\r\n" + bUrl + "\r\n";

    struct Case {
        const char* what;
        Forms forms;
        QString file;  // the current picture file afterwards
        QString size;  // the size label afterwards
        int w, h;
    };
    const std::vector<Case> cases = {
        {"a file manager's URI list: the first file",
         {{"text/uri-list", uriList}},
         a,
         "a.png  幅 40 x 高さ 30",
         40,
         30},
        {"GNOME's own list",
         {{"x-special/gnome-copied-files", "copy\n" + bUrl}},
         b,
         "b c.png  幅 50 x 高さ 20",
         50,
         20},
        {"GNOME's list of a cut, with a trailing line break",
         {{"x-special/gnome-copied-files", "cut\n" + QUrl::fromLocalFile(a).toEncoded() + "\n"}},
         a,
         "a.png  幅 40 x 高さ 30",
         40,
         30},
        {"a browser's copied picture",
         {{"text/html", "<img src=x>"}, {"image/png", Encoded(24, 12, "PNG")}},
         pasted,
         pasted + "  幅 24 x 高さ 12",
         24,
         12},
        {"a picture in another type",
         {{"image/bmp", Encoded(16, 32, "BMP")}},
         pasted,
         pasted + "  幅 16 x 高さ 32",
         16,
         32},
        {"PNG before the other types",
         {{"image/bmp", Encoded(16, 32, "BMP")}, {"image/png", Encoded(8, 4, "PNG")}},
         pasted,
         pasted + "  幅 8 x 高さ 4",
         8,
         4},
        {"files before a picture",
         {{"image/png", Encoded(24, 12, "PNG")}, {"text/uri-list", bUrl}},
         b,
         "b c.png  幅 50 x 高さ 20",
         50,
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        offer(c.forms);
        CtrlKey(Qt::Key_V);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
        EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), c.file);
        EXPECT_EQ(window->lblSize->text(), c.size);
        EXPECT_EQ(window->Label1->text(), EstimateFor(c.w, c.h));
        EXPECT_EQ(window->Image1->Picture().size(), QSize(c.w, c.h));
        errors.clear();
    }

    // A run from a pasted picture is captioned with its name.
    offer({{"image/png", Encoded(24, 12, "PNG", qRgb(1, 2, 3))}});
    CtrlKey(Qt::Key_V);
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    ASSERT_EQ(ResultWindows().size(), 1);
    EXPECT_EQ(ResultWindows()[0]->windowHandle()->title(), pasted);
    EXPECT_EQ(ResultWindows()[0]->RichEdit1->Document().FormatAt(0).back, 0x00030201u);
}

TEST_F(MainWindowTest, CtrlVRefusesWhatIsNoPicture) {
    Drop({Picture("kept.png", 40, 30)});
    const QString label = window->Label1->text();
    QMimeData mime;
    desktop.clipboardData = &mime;
    const struct {
        const char* what;
        const char* type;
        QByteArray bytes;
        QString message;
        QString fileAfter;
    } cases[] = {
        {"nothing", nullptr, {}, "クリップボードに画像も画像ファイルもありません.", "/kept.png"},
        {"text only", "text/plain", "/etc/passwd",
         "クリップボードに画像も画像ファイルもありません.", "/kept.png"},
        {"a web link only", "text/uri-list", "https://example.test/a.png\r\n",
         "クリップボードに画像も画像ファイルもありません.", "/kept.png"},
        // Held to the same pixel limits as a file.
        {"a hostile picture", "image/bmp", HugeBmpHeader(),
         "ファイル クリップボードの画像 の画像は大きすぎます（幅 100000 x 高さ 100000）。"
         "処理できるのは一辺 32767 ピクセル、合計 67108864 ピクセルまでです.",
         "/kept.png"},
        {"not a picture at all", "image/png", "hello",
         "ファイル クリップボードの画像 は画像として認識できません.", "/kept.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mime.clear();
        if (c.type) mime.setData(QString::fromLatin1(c.type), c.bytes);
        errors.clear();
        CtrlKey(Qt::Key_V);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0], c.message);
        EXPECT_TRUE(MainWindowState(*window).CurrentPictureFile().endsWith(c.fileAfter));
        EXPECT_EQ(MainWindowState(*window).CurrentPicture().Width(), 40);
        EXPECT_EQ(window->lblSize->text(), QStringLiteral("kept.png  幅 40 x 高さ 30"));
        EXPECT_EQ(window->Label1->text(), label);
    }
}

TEST_F(MainWindowTest, CtrlVInAFieldPastesItsText) {
    // The real clipboard, holding text and a picture: a field takes the text,
    // and the window does not take the picture.
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("7"));
    mime->setData(QStringLiteral("image/png"), Encoded(24, 12, "PNG"));
    QGuiApplication::clipboard()->setMimeData(mime);
    QWindow* keys = window->windowHandle();
    window->Button1->setEnabled(true);
    window->Button1->setFocus();
    QTest::keyClick(keys, Qt::Key_Tab);  // the rows field: its filter drops the paste key
    ASSERT_TRUE(window->ComboBox1->hasFocus());
    CtrlKey(Qt::Key_V);
    EXPECT_EQ(window->ComboBox1->currentText(), QStringLiteral("32"));
    QTest::keyClick(keys, Qt::Key_Tab);  // the string field pastes
    ASSERT_TRUE(window->Edit1->hasFocus());
    window->Edit1->end(false);
    CtrlKey(Qt::Key_V);
    EXPECT_EQ(window->Edit1->text(), QStringLiteral("■7"));
    EXPECT_TRUE(MainWindowState(*window).CurrentPictureFile().isEmpty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    // Anywhere else the window pastes the picture (the start button is
    // disabled: the window itself has the focus, as at start).
    window->setFocus();
    ASSERT_FALSE(window->Edit1->hasFocus());
    CtrlKey(Qt::Key_V);
    EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), QString::fromUtf8(kPastedPictureName));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    QGuiApplication::clipboard()->clear();
}

TEST_F(MainWindowTest, PreviewContextMenuOpensAndPastes) {
    QMimeData mime;
    mime.setData(QStringLiteral("image/png"), Encoded(30, 10, "PNG"));
    desktop.clipboardData = &mime;
    const QString file = Picture("menu.png", 20, 60);
    desktop.openFile = [&](QWidget*, const QString&, const QString&) { return file; };
    QMenu* menu = window->PopupMenu1;
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("開く..."));
    EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("貼り付け"));
    EXPECT_EQ(menu->actions()[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+V")));

    // A right click elsewhere on the window brings no menu.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, QPoint(80, 230));
    EXPECT_FALSE(menu->isVisible());

    // On the empty panel, then on the picture that covers it.
    const struct {
        int item;
        QString file;
        QSize size;
    } steps[] = {{1, QString::fromUtf8(kPastedPictureName), {30, 10}}, {0, file, {20, 60}}};
    for (const auto& step : steps) {
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, QPoint(300, 150));
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
        QAction* item = menu->actions()[step.item];
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                          menu->actionGeometry(item).center());
        QCoreApplication::processEvents();
        WaitForLoads();
        EXPECT_FALSE(menu->isVisible());
        EXPECT_EQ(MainWindowState(*window).CurrentPictureFile(), step.file);
        EXPECT_EQ(window->Image1->Picture().size(), step.size);
        EXPECT_TRUE(window->Image1->isVisible());
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
}

TEST_F(MainWindowTest, LoadingAndConvertingShowTheBusyCursor) {
    // A conversion happens inside the start button's handler: the pointer is
    // busy while the result window is made.
    struct Watch : QObject {
        std::optional<Qt::CursorShape> atResult;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() != QEvent::Show) return false;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            if (qobject_cast<TfrmResult*>(watched))
                atResult = cursor ? cursor->shape() : Qt::ArrowCursor;
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    std::optional<Qt::CursorShape> atError;
    desktop.onError = [&](const QString&) {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        atError = cursor ? cursor->shape() : window->cursor().shape();
    };

    // A picture loading shows the busy pointer over the window, which stays usable.
    DropOnly({Picture("big.png", 1600, 1200)});
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
    WaitForLoads();
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    Drop({File("broken.png", "\x89PNG\r\n\x1a\n garbage")});
    qApp->removeEventFilter(&watch);

    EXPECT_EQ(watch.atResult, Qt::WaitCursor);
    // A message comes up with the ordinary pointer, and none stays busy.
    EXPECT_EQ(atError, Qt::ArrowCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace kolvara
