#include "common/qt/WindowTitle.h"

#include <QWidget>

namespace kolvara {

void SetExactWindowTitle(QWidget* window, const QString& text) {
    // Qt shows a doubled placeholder as one literal "[*]".
    QString escaped = text;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    window->setWindowTitle(escaped);
}

QString ExactWindowTitle(const QWidget* window) {
    QString text = window->windowTitle();
    text.replace(QStringLiteral("[*][*]"), QStringLiteral("[*]"));
    return text;
}

}  // namespace kolvara
