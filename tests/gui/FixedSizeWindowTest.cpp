// Fixed-size windows leave the maximised state at once, whoever asks: a
// window frame's button (a state set on the native window, as Qt's own frame
// on Wayland sets it), the window manager, or the program.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <functional>

#include "FakeDesktop.h"
#include "app/TfrmMain.h"
#include "common/qt/FixedSizeWindow.h"
#include "components/IniFileIo.h"
#include "terms/qt/TfrmAgree.h"

namespace kolvara {
namespace {

TEST(FixedSizeWindowTest, MaximisingIsTurnedBack) {
    test::FakeDesktop desktop;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TIniFileIo settings(dir.filePath("kolvara").toStdString());
    TfrmMain main;
    TfrmAgree agree(settings);
    QWidget guarded;
    KeepAtFixedSize(&guarded, QSize(200, 100));
    QWidget plain;  // no guard: shows that maximising takes effect here
    plain.resize(200, 100);

    const struct {
        const char* what;
        QWidget* window;
        QSize size;
        bool maximisable;
    } windows[] = {
        {"main window", &main, {457, 320}, false},
        {"terms dialog", &agree, {695, 383}, false},
        {"a guarded window", &guarded, {200, 100}, false},
        {"an unguarded window", &plain, {200, 100}, true},
    };
    const struct {
        const char* what;
        std::function<void(QWidget*)> maximise;
    } requests[] = {
        {"the native window's state, as a frame's button sets it",
         [](QWidget* w) { w->windowHandle()->setWindowStates(Qt::WindowMaximized); }},
        {"showMaximized", [](QWidget* w) { w->showMaximized(); }},
        {"the window state with the window active",
         [](QWidget* w) { w->setWindowState(Qt::WindowMaximized | Qt::WindowActive); }},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.what);
        window.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window));
        for (const auto& request : requests) {
            SCOPED_TRACE(request.what);
            request.maximise(window.window);
            QCoreApplication::processEvents();
            EXPECT_EQ(window.window->windowHandle()->windowStates().testFlag(Qt::WindowMaximized),
                      window.maximisable);
            EXPECT_EQ(window.window->isMaximized(), window.maximisable);
            if (!window.maximisable) {
                EXPECT_EQ(window.window->size(), window.size);
            }
            window.window->showNormal();
        }
        window.window->hide();
    }
}

}  // namespace
}  // namespace kolvara
