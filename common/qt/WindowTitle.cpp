#include "common/qt/WindowTitle.h"

#include <QWidget>

namespace kolvara {

void SetExactWindowTitle(QWidget* window, const QString& text) {
    // Qt shows a doubled placeholder as one literal "[*]".
    QString escaped = text;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    window->setWindowTitle(escaped);
}

}  // namespace kolvara
