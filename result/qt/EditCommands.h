#pragma once

class QKeyEvent;
class QMenu;
class QString;

namespace kolvara {

class ResultView;

// The result view's editing commands as keys and as its context menu.

// Text with a control character, which is no typed text.
bool IsControlText(const QString& text);
// What the view handles before the window's shortcuts: copy, cut, paste,
// select all, undo, redo, typed text and the movement and editing keys.
bool IsViewKey(QKeyEvent* key);
// Runs the command of a key (copy, cut, paste, select all, undo, redo: Ctrl+Y
// and Ctrl+Shift+Z both redo); false when the key has none.
bool RunCommandKey(ResultView& view, QKeyEvent* key);
// A new menu, owned by the view, of the commands, each enabled where it can
// act: paste where the desktop's clipboard holds text.
QMenu* NewEditMenu(ResultView& view);

}  // namespace kolvara
