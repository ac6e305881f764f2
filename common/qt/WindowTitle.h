#pragma once

#include <QString>

class QWidget;

namespace kolvara {

// Gives window the caption text exactly as it stands. Qt reads "[*]" in a
// title as the place of a modified mark and drops it; a path may hold it.
void SetExactWindowTitle(QWidget* window, const QString& text);
// The caption that SetExactWindowTitle gave.
QString ExactWindowTitle(const QWidget* window);

}  // namespace kolvara
