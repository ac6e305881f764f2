/*
 * Independent helpers that place, identify and colour windows.
 */
#include "common/qt/WindowLook.h"

#include <QIcon>
#include <QScreen>
#include <QWidget>

#include "common/AppInfo.h"

namespace kolvara {

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // Moving by the distance between the two centres cancels the frame's own offset: with the
    // area's centre at x 960 and the frame's at 400, the window shifts by 560.
    window->move(window->pos() + area.center() - window->frameGeometry().center());
}

QIcon ProgramIcon() {
    return QIcon::fromTheme(QString::fromUtf8(kDesktopId),
                            QIcon(QStringLiteral(":/icons/kolvara.svg")));
}

void UseButtonFaceBackground(QWidget* window) {
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

}  // namespace kolvara
