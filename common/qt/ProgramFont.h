#pragma once

#include <QFont>

namespace kolvara {

// Maps the program's face name to an installed Japanese font where it is
// missing. Call once after the application object exists.
void InstallFontSubstitutions();

// The program's font: its face name at 12 pixels, as every window and the
// result documents use it.
QFont ProgramFont();

}  // namespace kolvara
