#pragma once

class QWidget;

namespace kolvara {

// Moves a window so that its frame is centred on the available area of its screen.
void CentreOnScreen(QWidget* window);

// Paints a window's background in the face colour of buttons and dialogs.
void UseButtonFaceBackground(QWidget* window);

}  // namespace kolvara
