#pragma once

#include <QSize>

class QWidget;
class QWindow;

namespace kolvara {

// Gives a top-level window a fixed size and keeps it from being maximised,
// whoever asks: a window frame's maximise button (the frame Qt draws itself
// on Wayland desktops without server-side decorations draws one whatever
// the window says), a taskbar or a window manager's key. The window goes
// straight back to its normal state; on Wayland the compositor is told in
// the same breath, before it can configure the window to a size it cannot
// take (which would end the connection).
void KeepAtFixedSize(QWidget* window, QSize size);

// Tells a Wayland compositor that `window` is not to be maximised; nothing
// elsewhere.
void TellCompositorNotMaximised(QWindow* window);

}  // namespace kolvara
