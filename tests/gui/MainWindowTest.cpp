#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cstdio>

#include "DesktopInput.h"
#include "FakeDesktop.h"
#include "ads/qt/GetHtmlThread.h"
#include "common/qt/ErrorBox.h"
#include "app/PreviewImage.h"
#include "app/TfrmMain.h"
#include "common/CodePage.h"
#include "components/qt/FormCtrl.h"
#include "convert/GridMath.h"
#include "common/qt/ProgramFont.h"
#include "convert/qt/FontMeasurer.h"
#include "convert/qt/MetafileProcess.h"
#include "result/ClipboardHtml.h"
#include "result/qt/HtmlClipboard.h"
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
    }
    void TearDown() override {
        window.reset();
        // Its list download went with it.
        EXPECT_EQ(TGetHtmlThread::Running(), 0);
        SetMetafileHelperProgram({});
    }

    QString Picture(const QString& name, int w, int h, QRgb color = qRgb(10, 200, 30)) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }
    QString File(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // A file manager's drop on the window at `at` (the preview by default),
    // then the event loop, where the drop handler runs.
    bool Drop(const QStringList& paths, bool localFiles = true, QPoint at = QPoint(300, 150)) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths) urls << (localFiles ? QUrl::fromLocalFile(p) : QUrl(p));
        test::SetFileManagerData(mime, urls);
        const bool accepted = test::DropThroughWindow(window.get(), at, mime);
        QCoreApplication::processEvents();
        return accepted;
    }

    QList<TfrmResult*> ResultWindows() const { return window->findChildren<TfrmResult*>(); }

    QTemporaryDir dir;
    test::FakeDesktop desktop;
    QStringList& errors = desktop.errors;
    std::unique_ptr<TfrmMain> window;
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
    EXPECT_EQ(window->Image1->geometry(), QRect(1, 1, 279, 255));
    EXPECT_FALSE(window->ComboBox2->isVisible());
    EXPECT_GE(window->lblCm->x(), window->width());  // the ticker starts out of sight
    // Tab goes through the start button, the rows field and the string field.
    window->Button1->setEnabled(true);
    window->Button1->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    EXPECT_TRUE(window->ComboBox1->hasFocus() || window->ComboBox1->lineEdit()->hasFocus());
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    EXPECT_TRUE(window->Edit1->hasFocus());
}

TEST_F(MainWindowTest, DropLoadsFirstFileAndEstimates) {
    const QString first = Picture("first.png", 640, 480);
    const QString second = Picture("second.png", 100, 50);
    Drop({first, second});
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    EXPECT_EQ(window->CurrentPictureFile(), first);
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
    EXPECT_TRUE(window->CurrentPictureFile().isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, FailedLoadsKeepEverythingButTheCurrentFile) {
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
        EXPECT_EQ(window->CurrentPictureFile(), c.path);
        EXPECT_EQ(window->CurrentPicture().Width(), 320);
        EXPECT_EQ(window->lblSize->text(), size);
        EXPECT_EQ(window->Label1->text(), label);
        EXPECT_TRUE(window->Button1->isEnabled());
    }
}

TEST_F(MainWindowTest, EstimateRules) {
    // Before any picture: changes keep the button disabled and the label empty.
    window->ComboBox1->setEditText(QStringLiteral("16"));
    EXPECT_FALSE(window->Button1->isEnabled());
    EXPECT_TRUE(window->Label1->text().isEmpty());

    Drop({Picture("p.png", 640, 480)});
    ASSERT_TRUE(window->Button1->isEnabled());
    window->ComboBox1->setEditText(QStringLiteral("0"));
    EXPECT_EQ(window->Label1->text(), QStringLiteral("2文字 x 0行 = 0文字"));
    EXPECT_TRUE(window->Button1->isEnabled());

    // An empty rows text: the message, and the estimate stays as it was.
    window->ComboBox1->setEditText(QString());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("'' is not a valid integer value."));
    EXPECT_EQ(window->Label1->text(), QStringLiteral("2文字 x 0行 = 0文字"));

    // An empty string: no message, label cleared, button disabled.
    window->ComboBox1->setEditText(QStringLiteral("8"));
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
        EXPECT_EQ(window->CurrentPictureFile(), path);
        EXPECT_EQ(window->CurrentPicture().Width(), 30 + n);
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
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    EXPECT_EQ(window->CurrentPicture().Width(), 44);
    EXPECT_EQ(window->CurrentPictureFile(), QFile::decodeName(native));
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
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(window->CurrentPictureFile(), broken);
}

TEST_F(MainWindowTest, WindowRunsOnWhileAMetafileIsDrawnAndLaterDropsWaitTheirTurn) {
    // The real helper, a second late: long enough to drop another file.
    const QString helper = MetafileHelperPath();
    ASSERT_FALSE(helper.isEmpty());
    const QString slow =
        File("slow-helper", "#!/bin/sh\nsleep 1\nexec '" + helper.toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::ExeOwner);
    SetMetafileHelperProgram(slow);
    const QString metafile = dir.filePath("slow.wmf");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOLVARA_TEST_DATA "/rect.wmf"), metafile));
    const QString second = Picture("second.png", 100, 50);

    // A timer of the window's thread, and a second drop while the first is drawn.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    int ticksAtSecondDrop = -1;
    QString fileAfterSecondDrop;
    bool pictureYet = true;
    bool busyPointer = false;
    QTimer::singleShot(400, [&] {
        ticksAtSecondDrop = ticks;
        pictureYet = !window->CurrentPicture().IsEmpty();
        busyPointer = QGuiApplication::overrideCursor() &&
                      QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        Drop({second});
        fileAfterSecondDrop = window->CurrentPictureFile();
    });

    Drop({metafile});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->CurrentPicture().Width() == 100; }, 20000));
    SetMetafileHelperProgram({});

    // While the first picture was drawn, timers ran and the pointer said busy.
    EXPECT_GE(ticksAtSecondDrop, 3);
    EXPECT_FALSE(pictureYet);
    EXPECT_TRUE(busyPointer);
    // The second drop was not handled inside the first one...
    EXPECT_EQ(fileAfterSecondDrop, metafile);
    // ...but after it: the metafile's picture came first, then was replaced.
    EXPECT_EQ(window->CurrentPictureFile(), second);
    EXPECT_EQ(window->CurrentPicture().Height(), 50);
    EXPECT_EQ(window->lblSize->text(), QStringLiteral("second.png  幅 100 x 高さ 50"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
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
    rows->selectAll();
    test::TypeThroughWindow(keys, "a-1b2");
    EXPECT_EQ(rows->text(), QStringLiteral("12"));
    QTest::keyClick(keys, Qt::Key_Backspace);  // discarded like every other control character
    EXPECT_EQ(rows->text(), QStringLiteral("12"));
    test::TypeThroughWindow(keys, "345");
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
    rows->end(false);
    for (const auto& c : commits) {
        QInputMethodEvent input;
        input.setCommitString(c.commit);
        QCoreApplication::sendEvent(QGuiApplication::focusObject(), &input);
        EXPECT_EQ(rows->text(), c.text) << c.commit.toStdString();
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
}

TEST_F(MainWindowTest, PreviewPanelCoversALongEstimate) {
    Drop({Picture("wide.png", 4000, 100)});
    window->ComboBox1->setEditText(QStringLiteral("999"));
    ASSERT_GT(window->Label1->geometry().right(), window->Panel1->x());
    const QPoint overlap(window->Panel1->x() + 5, window->Label1->y() + 6);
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
    QTest::qWait(20);
    EXPECT_EQ(window->Edit1->text(), QStringLiteral("■"));
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Shift_JIS")));
}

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
    const int columns = (4 * block.cy * 40 / block.cx) / 30;
    const RichEditDocument& first = forms[0]->RichEdit1->Document();
    EXPECT_EQ(first.LineCount(), 5);  // four rows and the empty line after the last break
    EXPECT_EQ(first.LineEnd(0), 2 * columns);
    EXPECT_EQ(first.FormatAt(0).back, 0x00332211u);
    EXPECT_EQ(forms[0]->windowHandle()->title(), path);
    EXPECT_TRUE(forms[0]->isVisible());
    // Owned by the main window: above it, and minimised with it.
    EXPECT_EQ(forms[0]->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_EQ(forms[0]->Label1->text(), QStringLiteral("文字数: %1文字").arg(4 * columns + 8));
    EXPECT_EQ(forms[1]->RichEdit1->Document().Text().substr(0, 2), "ab");

    // Closing one leaves the other and the main window.
    forms[0]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ResultWindows().size(), 1);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, FailedRunShowsNoWindow) {
    Drop({Picture("p.png", 64, 48)});
    window->ComboBox1->setEditText(QStringLiteral("-5"));  // pasted: the filter never saw it
    errors.clear();
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("システム リソースが足りません."));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ResultWindows().isEmpty());
}

TEST_F(MainWindowTest, CopyPlacesTheEditedDocumentAsHtml) {
    Drop({Picture("p.png", 20, 10, qRgb(255, 0, 0))});
    window->ComboBox1->setEditText(QStringLiteral("2"));
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    TfrmResult* form = ResultWindows().value(0);
    ASSERT_NE(form, nullptr);

    QList<QByteArray> html, whole;
    QStringList formats;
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
        EXPECT_EQ(html[i].toStdString(), payload.substr(o.startHtml, o.endHtml - o.startHtml));
    }
    EXPECT_NE(whole[0].indexOf("COLOR=#FF0000"), -1);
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
    QPointer<TfrmResult> form = ResultWindows().value(0);
    ASSERT_TRUE(form);
    window.reset();
    EXPECT_FALSE(form);
}

}  // namespace
}  // namespace kolvara
