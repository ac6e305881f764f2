#include "common/qt/FixedSizeWindow.h"

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client-core.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace kolvara {
namespace {

// xdg-shell's xdg_toplevel.unset_maximized: request 10 of the interface
// (version 1 on).
constexpr uint32_t kXdgToplevelUnsetMaximized = 10;

// Follows the widget's native window (made when it is first shown, again if
// it is recreated) and turns every maximised state back.
class MaximiseGuard : public QObject {
  public:
    explicit MaximiseGuard(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
        Attach();
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) Attach();
        return false;
    }

  private:
    void Attach() {
        QWindow* handle = window_->windowHandle();
        if (!handle || handle == attached_) return;
        attached_ = handle;
        // Direct: the state is turned back within the call that set it, so
        // that on Wayland the compositor hears both in one go.
        connect(
            handle, &QWindow::windowStateChanged, this,
            [handle] {
                const Qt::WindowStates states = handle->windowStates();
                if (!(states & Qt::WindowMaximized)) return;
                TellCompositorNotMaximised(handle);
                handle->setWindowStates(states & ~Qt::WindowMaximized);
            },
            Qt::DirectConnection);
    }

    QWidget* window_;
    QPointer<QWindow> attached_;
};

}  // namespace

void KeepAtFixedSize(QWidget* window, QSize size) {
    window->setFixedSize(size);
    new MaximiseGuard(window);
}

void TellCompositorNotMaximised(QWindow* window) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* toplevel = static_cast<wl_proxy*>(
        native ? native->nativeResourceForWindow(QByteArrayLiteral("xdg_toplevel"), window)
               : nullptr);
    if (!toplevel) return;
    // On Qt's own connection, after the request that maximised it: the
    // compositor takes both before it answers either.
    wl_proxy_marshal_flags(toplevel, kXdgToplevelUnsetMaximized, nullptr,
                           wl_proxy_get_version(toplevel), 0);
}

}  // namespace kolvara
