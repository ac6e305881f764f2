/*
 * Checks the program's start from both ends: the terms dialog that stands before the main window,
 * and the command line. Most gate tests go through the fixture's Start(), which makes the windows,
 * arms a handler for the next modal and shows the main window; the dialog is answered inside that
 * show(), so results can be checked as soon as Start() returns. What is visible only while the
 * dialog or an error is up is saved in fixture fields by callbacks. Each test works in temporary
 * folders, so the settings file on disk can be compared byte for byte. The command line tests call
 * the parser directly and then run the built program as a separate process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <optional>
#include <tuple>
#include <vector>

#include "BuildConfig.h"
#include "FakeDesktop.h"
#include "MainWindowState.h"
#include "ModalDriver.h"
#include "app/ProgramArguments.h"
#include "app/Startup.h"
#include "app/TfrmMain.h"
#include "common/qt/ErrorBox.h"
#include "components/IniFileIo.h"
#include "support/LocalHttpServer.h"
#include "terms/qt/TfrmAgree.h"

namespace kolvara {
namespace {

using test::kAgreedFile;
using test::ModalDriver;
using test::ReadFileBytes;

// Nothing listens there: the download that follows the gate fails at once.
constexpr const char* kClosedAdListUrl = "https://127.0.0.1:1/affiliate/cm01.txt";

// The file is opened without text translation, so the CRLF line ends in the samples reach the disk
// unchanged. It is closed on return, before the program reads it. A failed open ends only this
// helper; the calling test runs on.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Hidden files and subfolders are listed too, so a leftover temporary file would show up in a
// comparison. Sorting by name makes the result independent of the order on disk.
QStringList FolderEntries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Refusing and closing the box are separate ways out of the dialog, but the tests expect the same
// modal result and the same end from both.
enum class Answer { kAgree, kRefuse, kCloseBox };

// Holds one pair of windows at a time, plus what the callbacks saw while a dialog or an error was
// up. Several fields keep their value between calls of Start(), so a test that calls it twice has
// to clear errors and fileAtDialog itself.
class StartupGateTest : public ::testing::Test {
  protected:
    // An error can be reported while no windows exist, hence the test of windows first. The
    // dialog's state has to be taken in this callback, because the dialog is already hidden when
    // Start() returns.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        desktop.adListUrl = kClosedAdListUrl;
        desktop.onError = [this](const QString&) {
            dialogVisibleAtError = windows && windows->frmAgree->isVisible();
            if (windows) dialogResultAtError = windows->frmAgree->result();
        };
    }
    // Members are destroyed in reverse order, which would end desktop before windows. Resetting
    // here takes the windows down while desktop and driver still exist.
    void TearDown() override { windows.reset(); }

    // Makes the windows for a program file in folder and shows the main window;
    // answer is what the user does if the dialog comes.
    void Start(const QString& folder, Answer answer, const QByteArrayList& files = {}) {
        dialogShown = false;
        // Starts as true so that a check for false passes only if the dialog handler really ran
        // and looked.
        mainVisibleAtDialog = true;
        terminateRequests = 0;
        windows.reset();
        windows = CreateProgramWindows(QDir(folder).filePath(QStringLiteral("kolvara")));
        ASSERT_TRUE(windows.has_value());
        // Counts the requests in place of ending the application, so a test can go on after a
        // refusal. It must be set before show(), where the dialog is answered.
        windows->frmMain->Terminate = [this] { ++terminateRequests; };
        windows->frmMain->SetStartupFiles(files);
        // Armed before show(), since that call does not return until the dialog has been answered.
        driver.OnNextModal([this, answer](QWidget* modal) {
            auto* dialog = qobject_cast<TfrmAgree*>(modal);
            // Some other modal is closed so that the run does not hang; dialogShown then stays
            // false and the test fails on that.
            if (!dialog) {
                modal->close();
                return;
            }
            dialogShown = true;
            // The native window is asked because a QWidget already calls itself visible while its
            // show event is being handled. No handle yet counts as not visible.
            const QWindow* handle = windows->frmMain->windowHandle();
            mainVisibleAtDialog = handle && handle->isVisible();
            fileAtDialog = MainWindowState(*windows->frmMain).CurrentPictureFile();
            switch (answer) {
                case Answer::kAgree: dialog->Button1->click(); break;
                case Answer::kRefuse: dialog->Button2->click(); break;
                case Answer::kCloseBox: dialog->close(); break;
            }
        });
        windows->frmMain->show();
    }
    QString IniPath() const { return dir.filePath("kolvara.ini"); }

    QTemporaryDir dir;
    ModalDriver driver;
    std::optional<ProgramWindows> windows;
    test::FakeDesktop desktop;
    // Another name for the desktop's own list: clearing it clears that list.
    QStringList& errors = desktop.errors;
    bool dialogVisibleAtError = false;
    // Keeps -1 if no error was reported while windows existed.
    int dialogResultAtError = -1;
    bool dialogShown = false;
    bool mainVisibleAtDialog = true;
    QString fileAtDialog;
    int terminateRequests = 0;
};

TEST_F(StartupGateTest, FlagDecidesDialogAndAnswerDecidesFileAndEnd) {
    // Agree stands between two other keys in the second section, so agreeing must change a single
    // byte and leave the order, the blank lines and the other section alone.
    const QByteArray zeroAmongOthers(
        "[Other]\r\nx=1\r\n\r\n[General]\r\nA=2\r\nAgree=0\r\nB=3\r\n\r\n");
    const QByteArray oneAmongOthers(
        "[Other]\r\nx=1\r\n\r\n[General]\r\nA=2\r\nAgree=1\r\nB=3\r\n\r\n");
    const struct {
        const char* name;
        std::optional<QByteArray> before;  // none: no settings file
        // Rows that expect no dialog answer with a refusal: should the dialog come after all, the
        // terminate count would give it away too.
        Answer answer;
        bool dialog;
        bool terminate;
        // None means that the folder must still be empty afterwards, not merely that the file
        // lacks the flag.
        std::optional<QByteArray> after;
    } cases[] = {
        {"first start, agree", std::nullopt, Answer::kAgree, true, false, kAgreedFile},
        {"first start, refuse", std::nullopt, Answer::kRefuse, true, true, std::nullopt},
        {"first start, close box", std::nullopt, Answer::kCloseBox, true, true, std::nullopt},
        {"stored 0, agree rewrites it in place", zeroAmongOthers, Answer::kAgree, true, false,
         oneAmongOthers},
        {"stored 0, refuse leaves the file", zeroAmongOthers, Answer::kRefuse, true, true,
         zeroAmongOthers},
        {"not an integer counts as unset", QByteArray("[General]\r\nAgree=yes\r\n"), Answer::kAgree,
         true, false, kAgreedFile},
        {"stored 1: no dialog", kAgreedFile, Answer::kRefuse, false, false, kAgreedFile},
        {"any non-zero integer, any case, blanks: no dialog",
         QByteArray("[general]\r\nagree = -7\r\n"), Answer::kRefuse, false, false,
         QByteArray("[general]\r\nagree = -7\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString ini = folder.filePath("kolvara.ini");
        if (c.before) WriteAll(ini, *c.before);

        Start(folder.path(), c.answer);
        ASSERT_TRUE(windows.has_value());

        EXPECT_EQ(dialogShown, c.dialog);
        if (c.dialog) {
            EXPECT_FALSE(mainVisibleAtDialog) << "the dialog comes before the main window";
            EXPECT_FALSE(windows->frmAgree->isVisible());
            EXPECT_EQ(windows->frmAgree->result(),
                      c.answer == Answer::kAgree ? kModalResultOk : kModalResultCancel);
        }
        EXPECT_EQ(terminateRequests, c.terminate ? 1 : 0);
        EXPECT_TRUE(windows->frmMain->isVisible());
        // The default is false, so a missing file and a stored 0 both read as not agreed. A stored
        // -7 reads as true, which matches its row with no terminate request.
        EXPECT_EQ(windows->frmMain->IniFileIo1->ReadFlag("General", "Agree", false), !c.terminate);
        if (c.after) {
            EXPECT_EQ(ReadFileBytes(ini), *c.after);
            EXPECT_EQ(FolderEntries(folder.path()), QStringList{QStringLiteral("kolvara.ini")});
        } else {
            EXPECT_EQ(FolderEntries(folder.path()), QStringList());
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        // The windows go before the folder, which is deleted at the end of this pass.
        windows.reset();
    }
}

// A failed write does not undo the agreement: the error is shown once, the dialog still ends with
// OK and the main window opens without a terminate request.
TEST_F(StartupGateTest, UnwritableFolderShowsTheErrorAndStillOpens) {
    // The settings file would go into a folder that does not exist.
    const QString folder = dir.filePath("missing");
    const QString ini = dir.filePath("missing/kolvara.ini");
    Start(folder, Answer::kAgree);
    ASSERT_TRUE(windows.has_value());

    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(errors, QStringList{QStringLiteral("ファイル %1 を作成できません.").arg(ini)});
    EXPECT_TRUE(dialogVisibleAtError) << "shown from the handler, before the dialog closes";
    EXPECT_EQ(dialogResultAtError, kModalResultOk);
    EXPECT_EQ(windows->frmAgree->result(), kModalResultOk);
    EXPECT_FALSE(windows->frmAgree->isVisible());
    EXPECT_EQ(terminateRequests, 0);
    EXPECT_TRUE(windows->frmMain->isVisible());
    EXPECT_TRUE(windows->frmMain->IniFileIo1->ReadFlag("General", "Agree", false));
    EXPECT_FALSE(QFile::exists(ini));

    // Only held in memory: the next start asks again.
    errors.clear();
    // Refusing writes nothing, so the missing folder causes no second error here.
    Start(folder, Answer::kRefuse);
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(terminateRequests, 1);
    EXPECT_TRUE(errors.isEmpty());
}

// Without a replacement the refusal reaches the application's loop even
// though the loop had not started when it was asked for.
TEST_F(StartupGateTest, RefusalMakesTheLoopEndWithZero) {
    // Start() is not used because it would replace Terminate, and this test needs the real one.
    windows = CreateProgramWindows(dir.filePath("kolvara"));
    ASSERT_TRUE(windows.has_value());
    driver.OnNextModal([](QWidget* modal) { static_cast<TfrmAgree*>(modal)->Button2->click(); });
    windows->frmMain->show();

    QTimer watchdog;  // only keeps a lost request from hanging the run
    watchdog.setSingleShot(true);
    // Exit code 7 differs from the expected 0, so running into the time limit fails the check
    // below.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(30000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(QFile::exists(IniPath()));
}

// Something exists at the path but it is a folder: the start treats the flag as unset and asks,
// and only the write after agreeing reports an error. The folder must survive, with no temporary
// file beside it.
TEST_F(StartupGateTest, AFolderAtTheSettingsPathAsksAndCannotStore) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("kolvara.ini")));
    Start(dir.path(), Answer::kAgree);
    ASSERT_TRUE(windows.has_value());

    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(errors, QStringList{QStringLiteral("ファイル %1 を作成できません.").arg(IniPath())});
    EXPECT_EQ(terminateRequests, 0);
    EXPECT_TRUE(windows->frmMain->isVisible());
    EXPECT_TRUE(QFileInfo(IniPath()).isDir());
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("kolvara.ini")});
}

TEST_F(StartupGateTest, UnreadableSettingsFileStopsTheStart) {
    // A FIFO: no settings file can be read from it.
    ASSERT_EQ(::mkfifo(IniPath().toLocal8Bit().constData(), 0600), 0);
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The box opens inside CreateProgramWindows(), so the handler is set first and can safely use
    // the locals by reference. Its text is copied before the click on Ok, which lets that call
    // return.
    driver.OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    windows = CreateProgramWindows(dir.filePath("kolvara"));

    EXPECT_FALSE(windows.has_value());
    EXPECT_EQ(caption, QStringLiteral("Application Error"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(text.contains(QStringLiteral("kolvara::Error"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("ファイル %1 は開けません.").arg(IniPath())))
        << text.toStdString();
    // This failure is told through the message box alone and does not pass through the desktop's
    // error list.
    EXPECT_TRUE(errors.isEmpty());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<TfrmMain*>(w), nullptr) << "no window is left over";
    }
}

TEST_F(StartupGateTest, PictureNamedOnTheCommandLineOpensOnceTheTermsAreAgreed) {
    QImage image(48, 36, QImage::Format_RGB32);
    image.fill(qRgb(9, 99, 199));
    const QString first = dir.filePath("first.png");
    ASSERT_TRUE(image.save(first, "PNG"));
    // The second name has no file behind it. An attempt to open it would be noticed, since errors
    // must stay empty.
    const QByteArrayList files = {QFile::encodeName(first),
                                  QFile::encodeName(dir.filePath("x.png"))};
    const struct {
        const char* name;
        std::optional<QByteArray> before;
        Answer answer;
        bool opens;
    } cases[] = {
        {"agreed before", kAgreedFile, Answer::kRefuse, true},
        {"agreed now", std::nullopt, Answer::kAgree, true},
        {"refused", std::nullopt, Answer::kRefuse, false},
        {"dialog closed", std::nullopt, Answer::kCloseBox, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        if (c.before) WriteAll(folder.filePath("kolvara.ini"), *c.before);
        // Start() leaves this field alone, so a value from the previous row would otherwise
        // remain.
        fileAtDialog.clear();
        Start(folder.path(), c.answer, files);
        ASSERT_TRUE(windows.has_value());
        TfrmMain& main = *windows->frmMain;
        // Not while the window is being shown: the dialog comes first, alone.
        EXPECT_TRUE(fileAtDialog.isEmpty());
        // Still empty after show() has returned, even when the terms were agreed earlier: the
        // opening waits for the event loop, which has not run yet.
        EXPECT_TRUE(MainWindowState(main).CurrentPictureFile().isEmpty());
        if (c.opens) {
            // The first file, as a drop of both would take it.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return !MainWindowState(main).CurrentPictureFile().isEmpty(); }, 5000));
            EXPECT_EQ(MainWindowState(main).CurrentPictureFile(), first);
            EXPECT_EQ(main.lblSize->text(), QStringLiteral("first.png  幅 48 x 高さ 36"));
            EXPECT_FALSE(main.Label1->text().isEmpty());
            EXPECT_TRUE(main.Button1->isEnabled());
        } else {
            // What opens the file follows the window's first painting: a
            // painting, and the calls it queues, happen here and now.
            main.repaint();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            EXPECT_TRUE(MainWindowState(main).CurrentPictureFile().isEmpty());
            EXPECT_TRUE(main.lblSize->text().isEmpty());
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        windows.reset();
    }
}

TEST(ProgramArguments, PicturesOptionsAndTheToolkitsOwn) {
    QByteArray here = QFile::encodeName(QDir::currentPath());
    // The slash is added only where it is missing: /tmp becomes /tmp/, while the root folder stays
    // a single slash.
    if (!here.endsWith('/')) here += '/';
    const struct {
        std::vector<const char*> argv;
        // Expected names are absolute, and an empty argument yields no entry. Pictures are still
        // collected next to an option: -h with a.png gives both help and the picture.
        QByteArrayList pictures;
        bool help = false, version = false;
        // The first unknown option only: with --frobnicate and -x it is --frobnicate. Empty when
        // all options are known.
        QByteArray unknown;
    } cases[] = {
        {{"kolvara"}, {}},
        {{"kolvara", "/tmp/a b.png"}, {"/tmp/a b.png"}},
        // Relative names from the current folder, in their own bytes.
        {{"kolvara", "photo.jpg", "", "sub/\x82\xa0.png"},
         {here + "photo.jpg", here + "sub/\x82\xa0.png"}},
        {{"kolvara", "--help"}, {}, true},
        {{"kolvara", "-h", "a.png"}, {here + "a.png"}, true},
        {{"kolvara", "--version"}, {}, false, true},
        // A name like an option is a picture after "--", and only then.
        {{"kolvara", "--", "-dash.png", "--help"}, {here + "-dash.png", here + "--help"}},
        {{"kolvara", "-dash.png", "/x.gif"}, {"/x.gif"}, false, false, "-dash.png"},
        {{"kolvara", "--frobnicate", "-x"}, {}, false, false, "--frobnicate"},
        // The toolkit's options, and their values, are left to it.
        {{"kolvara", "-platform", "offscreen", "--style=Fusion", "-reverse", "--display", ":9",
          "/a.png"},
         {"/a.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "no arguments");
        const ProgramArguments read =
            ReadProgramArguments(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(read.pictures, c.pictures);
        EXPECT_EQ(read.help, c.help);
        EXPECT_EQ(read.version, c.version);
        EXPECT_EQ(read.unknownOption, c.unknown);
    }
}

TEST(ProgramArguments, HelpVersionAndBadOptionsAnswerWithoutAWindow) {
    // The real program, with no display at all.
    const QString program = QCoreApplication::applicationDirPath() + "/kolvara";
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    // Removing the platform variable as well as the display ones keeps an offscreen setting of the
    // test run from hiding an attempt to open a window. The wait uses EXPECT because a fatal
    // assertion cannot be used in a function that returns a value.
    const auto run = [&](const QStringList& args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(30000));
        return std::tuple{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                          QString::fromUtf8(process.readAllStandardError())};
    };
    const auto [helpCode, help, helpErr] = run({"--help"});
    EXPECT_EQ(helpCode, 0);
    EXPECT_TRUE(help.startsWith(QStringLiteral("使い方: kolvara"))) << help.toStdString();
    EXPECT_TRUE(helpErr.isEmpty()) << helpErr.toStdString();
    const auto [versionCode, version, versionErr] = run({"--version"});
    EXPECT_EQ(versionCode, 0);
    EXPECT_EQ(version, QStringLiteral("kolvara (Kolvara  Ver0.11)\n"));
    // A bad option answers on standard error with code 1 and leaves standard output empty, the
    // reverse of the help and version calls.
    const auto [badCode, badOut, bad] = run({"--frobnicate"});
    EXPECT_EQ(badCode, 1);
    EXPECT_TRUE(badOut.isEmpty());
    EXPECT_EQ(
        bad, QStringLiteral("kolvara: 不明なオプション --frobnicate（使い方は kolvara --help）\n"));
}

}  // namespace
}  // namespace kolvara
