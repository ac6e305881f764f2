// Where Ctrl+O (the open dialog) and Ctrl+S (a result window's save dialog)
// start: the current picture's folder, else the user's Pictures folder, else
// the home folder. Both are asked through the desktop seam, as a user's
// keys reach them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <memory>

#include "FakeDesktop.h"
#include "MainWindowState.h"
#include "app/TfrmMain.h"
#include "result/qt/TfrmResult.h"

namespace kolvara {
namespace {

// Sets an environment variable for its own lifetime.
class ScopedEnv {
  public:
    // The variable's old state is read in the initialisers, before the body overwrites it. had_ is
    // kept apart from old_ because qgetenv gives an empty array both for an unset variable and for
    // one set to nothing. Only the pointer to the name is stored, so the name must outlive the
    // object, as a string literal does.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Members go in reverse order of declaration, and that order matters: the window is destroyed
// first, while the fake desktop and the scratch environment still stand, and the scratch folder is
// removed last.
class DialogStartFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        home = root.filePath("home");
        // The handler reads answer at each call, so a test steers the next dialog by setting it
        // beforehand: a path opens that file, an empty string cancels.
        desktop.openFile = [this](QWidget*, const QString&, const QString& startFolder) {
            openFolders << startFolder;
            return answer;
        };
        desktop.saveAs = [this](QWidget*, const QString& suggested) {
            saveFolders << QFileInfo(suggested).absolutePath();
            return QString();  // cancelled
        };
        window = std::make_unique<TfrmMain>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The key goes to the native window, which passes it to the focused control, so the form has
    // to be active first. Events are then run once so that work posted by the key is done on
    // return.
    void CtrlKey(QWidget* form, Qt::Key key) {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        QTest::keyClick(form->windowHandle(), key, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    // Events run before the first look at Loading(), so that a load still waiting in the queue is
    // not taken for a finished one.
    bool WaitForPicture() {
        QCoreApplication::processEvents();
        return QTest::qWaitFor([this] { return !MainWindowState(*window).Loading(); }, 10000);
    }

    QTemporaryDir root;
    QString home;
    // HOME and the user's folder settings point into the scratch folder.
    std::unique_ptr<ScopedEnv> homeEnv, configEnv;
    test::FakeDesktop desktop;
    QString answer;  // what the open dialog returns
    QStringList openFolders, saveFolders;
    std::unique_ptr<TfrmMain> window;
};

TEST_F(DialogStartFolderTest, OpenAndSaveStartWhereThePictureIs) {
    struct Case {
        const char* what;
        const char* picture;   // under the scratch root; null: a pasted picture
        bool removeItsFolder;  // the picture's folder goes after it is loaded
        const char* userDirs;  // user-dirs.dirs; null: none
        const char* pictures;  // Pictures folder made under home; null: none
        const char* expected;  // relative to the scratch root
    };
    const Case cases[] = {
        {"a picture file: its folder", "photos/trip/a.png", false, nullptr, "Pictures",
         "photos/trip"},
        {"a pasted picture: the Pictures folder", nullptr, false, nullptr, "Pictures",
         "home/Pictures"},
        {"a pasted picture and no Pictures folder: home", nullptr, false, nullptr, nullptr, "home"},
        {"the picture's folder is gone: the Pictures folder", "gone/a.png", true, nullptr,
         "Pictures", "home/Pictures"},
        {"the Pictures folder as the user's settings name it", nullptr, false,
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder", "home/Bilder"},
    };
    // One main window serves all cases, so each round must replace the picture and leave no result
    // window behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home for each case.
        QDir(home).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home + "/.config"));
        // Set in the first round only. Assigning a second guard would build it first, then destroy
        // the old one, which puts the real HOME back, and later cases would leave the scratch
        // folder. The path stays the same, so rebuilding the folders is enough. The main window
        // already exists by now, so the cases rely on folders being looked up when a dialog is
        // asked for.
        if (!homeEnv) {
            homeEnv = std::make_unique<ScopedEnv>("HOME", QFile::encodeName(home));
            configEnv = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME",
                                                    QFile::encodeName(home + "/.config"));
        }
        if (c.userDirs) {
            // The file object closes at the end of this block, so the settings are on disk before
            // any dialog is asked for.
            QFile dirs(home + "/.config/user-dirs.dirs");
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write(c.userDirs);
        }
        if (c.pictures) {
            ASSERT_TRUE(QDir(home).mkpath(QString::fromUtf8(c.pictures)));
        }

        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(qRgb(200, 40, 40));
        if (c.picture) {
            const QString path = root.filePath(QString::fromUtf8(c.picture));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            ASSERT_TRUE(image.save(path, "PNG"));
            answer = path;
            CtrlKey(window.get(), Qt::Key_O);  // loads it
            ASSERT_TRUE(WaitForPicture());
            ASSERT_EQ(MainWindowState(*window).CurrentPictureFile(), path);
            // The window still names the file, but its folder no longer exists: gone/a.png has to
            // lead to home/Pictures.
            if (c.removeItsFolder) {
                ASSERT_TRUE(QDir(QFileInfo(path).path()).removeRecursively());
            }
        } else {
            // Only PNG bytes are offered, with no URL, so the picture has no folder of its own to
            // start from.
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            QMimeData mime;
            mime.setData(QStringLiteral("image/png"), png);
            // The fake keeps a bare pointer to this local object, hence the reset to null before
            // the block ends.
            desktop.clipboardData = &mime;
            CtrlKey(window.get(), Qt::Key_V);
            ASSERT_TRUE(WaitForPicture());
            desktop.clipboardData = nullptr;
        }

        // A file case has already recorded one folder while loading, so the list is emptied for
        // the count of one below. With an empty answer the dialog is cancelled and the picture
        // stays for the save check.
        openFolders.clear();
        answer.clear();  // cancelled
        CtrlKey(window.get(), Qt::Key_O);
        ASSERT_EQ(openFolders.size(), 1);
        EXPECT_EQ(openFolders[0].toStdString(),
                  root.filePath(QString::fromUtf8(c.expected)).toStdString());

        QTest::mouseClick(window->Button1, Qt::LeftButton);
        const QList<TfrmResult*> forms = window->findChildren<TfrmResult*>();
        ASSERT_EQ(forms.size(), 1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(forms[0]));
        saveFolders.clear();
        CtrlKey(forms[0], Qt::Key_S);
        ASSERT_EQ(saveFolders.size(), 1);
        EXPECT_EQ(saveFolders[0].toStdString(),
                  root.filePath(QString::fromUtf8(c.expected)).toStdString());
        // Deleted directly, which takes it out of the main window's children at once; the next
        // round again expects exactly one result window.
        delete forms[0];
    }
}

}  // namespace
}  // namespace kolvara
