#include "common/qt/WindowLook.h"

#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "common/AppInfo.h"

namespace kolvara {

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    window->move(window->pos() + area.center() - window->frameGeometry().center());
}

QIcon ProgramIcon() {
    return QIcon::fromTheme(QString::fromUtf8(kDesktopId),
                            QIcon(QStringLiteral(":/icons/kolvara.svg")));
}

void SizeLabelToText(QLabel* label) {
    label->adjustSize();
    // The size hint rounds the caption's width to whole pixels, which can
    // cut its last pixel off.
    const QMargins margins = label->contentsMargins();
    const int needed =
        static_cast<int>(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text()))) +
        margins.left() + margins.right();
    if (label->width() < needed) label->resize(needed, label->height());
}

void UseButtonFaceBackground(QWidget* window) {
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

}  // namespace kolvara
