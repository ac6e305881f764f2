#pragma once

class QIcon;
class QWidget;

namespace kolvara {

// Moves a window so that its frame is centred on the available area of its screen.
void CentreOnScreen(QWidget* window);

// The program's icon: the one the installed icon theme has under the desktop
// entry's name, else the one built into the program.
QIcon ProgramIcon();

// Paints a window's background in the face colour of buttons and dialogs.
void UseButtonFaceBackground(QWidget* window);

}  // namespace kolvara
