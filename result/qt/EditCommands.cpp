/*
 * Turns key events into the result view's editing commands and builds its context menu from the
 * same commands. A key passes through here twice: IsViewKey claims it ahead of the window's
 * shortcuts, then RunCommandKey runs it when the key press arrives. Both ask the same undo and
 * redo tests, so a key claimed as undo or redo is also run as such.
 */
#include "result/qt/EditCommands.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QString>
#include <algorithm>

#include "common/qt/Desktop.h"
#include "result/qt/ResultView.h"

namespace kolvara {
namespace {

// The movement and editing keys that the view's keyPressEvent handles.
bool IsEditingKey(Qt::Key key) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Backspace:
        case Qt::Key_Delete: return true;
        default: return false;
    }
}

// The modifiers are compared exactly, so Ctrl+Shift+Z does not match the second test and is left
// for redo.
bool IsUndoKey(QKeyEvent* key) {
    return key == QKeySequence::Undo ||
           (key->key() == Qt::Key_Z && key->modifiers() == Qt::ControlModifier);
}

// Ctrl+Y, and Ctrl+Shift+Z.
bool IsRedoKey(QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return key == QKeySequence::Redo || (key->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
           (key->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier));
}

}  // namespace

// Tab (0x09) and Escape (0x1B) count as control text. Empty text gives false, so callers test for
// it separately.
bool IsControlText(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

bool IsViewKey(QKeyEvent* key) {
    // Shift and the keypad flag are dropped because a capital letter or a keypad digit is still
    // typed text.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const bool plainText =
        mods == Qt::NoModifier && !key->text().isEmpty() && !IsControlText(key->text());
    // Ctrl is let through here but not for plain text: Ctrl+Home is claimed, Alt+Left is not.
    const bool editKey = (mods & ~Qt::ControlModifier) == Qt::NoModifier &&
                         IsEditingKey(static_cast<Qt::Key>(key->key()));
    return key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste ||
           key == QKeySequence::SelectAll || IsUndoKey(key) || IsRedoKey(key) || plainText ||
           editKey;
}

// On false nothing has been done, and the caller goes on to treat the key as movement or text.
bool RunCommandKey(ResultView& view, QKeyEvent* key) {
    if (key == QKeySequence::Copy) {
        view.Copy();
    } else if (key == QKeySequence::Cut) {
        view.Cut();
    } else if (key == QKeySequence::Paste) {
        view.Paste();
    } else if (key == QKeySequence::SelectAll) {
        view.SelectAll();
    } else if (IsUndoKey(key)) {
        view.Undo();
    } else if (IsRedoKey(key)) {
        view.Redo();
    } else {
        return false;
    }
    return true;
}

// The enabled states are read once, while the menu is built, so a menu kept for later would show
// stale ones.
QMenu* NewEditMenu(ResultView& view) {
    const RichEditDocument& document = view.Document();
    auto* menu = new QMenu(&view);
    const bool selection = document.SelLength() > 0;
    menu->addAction(QString::fromUtf8("元に戻す(&U)"), &view, &ResultView::Undo)
        ->setEnabled(document.CanUndo());
    menu->addAction(QString::fromUtf8("やり直し(&R)"), &view, &ResultView::Redo)
        ->setEnabled(document.CanRedo());
    menu->addSeparator();
    menu->addAction(QString::fromUtf8("切り取り(&T)"), &view, &ResultView::Cut)
        ->setEnabled(selection);
    menu->addAction(QString::fromUtf8("コピー(&C)"), &view, &ResultView::Copy)
        ->setEnabled(selection);
    menu->addAction(QString::fromUtf8("貼り付け(&P)"), &view, &ResultView::Paste)
        ->setEnabled(!TheDesktop().ClipboardData()->text().isEmpty());
    menu->addSeparator();
    menu->addAction(QString::fromUtf8("すべて選択(&A)"), &view, &ResultView::SelectAll)
        ->setEnabled(document.TextLength() > 0);
    return menu;
}

}  // namespace kolvara
