/*
 * Shows a code page 932 document as rows of equal height and turns keys, mouse and input method
 * events into caret moves and edits. Positions are byte offsets into the document's text; adding
 * the scroll bar values to a viewport point gives the content coordinates that the layout works
 * in. Edits of the selection run through EditSelection, which updates just the lines touched,
 * while undo, redo and outside changes go through Relayout. In both, the layout must be current
 * before the scroll ranges are set, and the ranges before the caret is scrolled into view.
 */
#include "result/qt/ResultView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "common/CodePage.h"
#include "common/qt/BusyCursor.h"
#include "common/qt/Desktop.h"
#include "common/qt/ProgramFont.h"
#include "common/qt/QtText.h"
#include "result/qt/ClipboardWriter.h"
#include "result/qt/EditCommands.h"

namespace kolvara {
namespace {

constexpr int kCaretWidth = 1;
constexpr int kAutoScrollMs = 50;
// A copied selection this large takes long enough to show the busy cursor.
constexpr int32_t kLargeSelection = 1 << 20;

}  // namespace

// Members are initialised in the order the class declares them. layout_ is built from document_,
// metrics_ and cells_, and its callback uses cells_, so it has to stay declared after them.
ResultView::ResultView(QWidget* parent)
    : QAbstractScrollArea(parent),
      document_(ResultBaseFormat()),
      font_(ProgramFont()),
      metrics_(font_),
      cells_(font_),
      layout_(document_, metrics_.height(),
              [this](uint16_t code) { return cells_.Advance(code); }) {
    setFont(font_);

    setFocusPolicy(Qt::StrongFocus);
    // Qt sends input method events only to widgets with this attribute; without it no composed
    // text would arrive.
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every pixel is painted by paintEvent: no background fill beforehand.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);

    autoScrollTimer_.setInterval(kAutoScrollMs);
    // Repeats the last drag step while the mouse rests outside the viewport. Each MoveCaret
    // scrolls the caret into view, so the same mouse point then maps to a position further on, and
    // the next tick extends the selection again.
    connect(&autoScrollTimer_, &QTimer::timeout, this, [this] {
        if (dragging_) {
            MoveCaret(PositionAt(lastMousePos_), true);
        } else {
            autoScrollTimer_.stop();
        }
    });
    connect(&caretTimer_, &QTimer::timeout, this, [this] {
        caretShown_ = !caretShown_;
        viewport()->update(CaretRect());
    });

    // The conversion fills the document next; its history starts after that.
    Relayout();
}

ResultView::~ResultView() = default;

// With scroll values 100 and 320, the viewport point (10, 5) is looked up at (110, 325) in the
// content.
int32_t ResultView::PositionAt(QPoint viewportPoint) const {
    return layout_.PositionAt(viewportPoint.x() + horizontalScrollBar()->value(),
                              viewportPoint.y() + verticalScrollBar()->value());
}

QRect ResultView::PreeditRect() const {
    const int32_t caret = document_.Caret();
    const int32_t line = document_.LineFromPosition(caret);
    return QRect(layout_.XOfPosition(caret) - horizontalScrollBar()->value(),
                 line * LineHeight() - verticalScrollBar()->value(),
                 metrics_.horizontalAdvance(preedit_), LineHeight());
}

QRect ResultView::CaretRect() const {
    const QRect at = PreeditRect();
    // While composing, the caret stands at the input method's cursor in the preedit text.
    const int x =
        at.left() +
        (preedit_.isEmpty() ? 0 : metrics_.horizontalAdvance(preedit_.left(preeditCursor_)));
    return QRect(x, at.top(), kCaretWidth, LineHeight());
}

// UpdateScrollBars reads the content height and widest line from the layout, so Recompute comes
// first. The kept x is dropped because it was measured in the old layout.
void ResultView::Relayout() {
    layout_.Recompute();
    goalX_ = -1;
    UpdateScrollBars();
    viewport()->update();
}

void ResultView::DocumentChanged() {
    Relayout();
    document_.StartHistory();
}

// Content 1000 pixels high in a viewport of 300 gives the range 0 to 700. Content that fits would
// give a negative maximum, which is raised to 0.
void ResultView::UpdateScrollBars() {
    const QSize area = viewport()->size();
    verticalScrollBar()->setRange(0, std::max(0, layout_.ContentHeight() - area.height()));
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setSingleStep(LineHeight());
    // Room for the caret behind the end of the widest line.
    horizontalScrollBar()->setRange(
        0, std::max(0, layout_.MaxLineWidth() + kCaretWidth - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setSingleStep(cells_.BreakWidth() * 2);
}

// Scrolls by just as much as the caret sticks out, and not at all when it is in view. setValue is
// bounded by the scroll range, so after an edit the ranges must be updated before this runs.
void ResultView::EnsureCaretVisible() {
    const QRect caret = CaretRect();
    const QSize area = viewport()->size();
    QScrollBar* v = verticalScrollBar();
    if (caret.top() < 0) {
        v->setValue(v->value() + caret.top());
    } else if (caret.bottom() >= area.height()) {
        // QRect's bottom() is the last row inside the rectangle, hence >= above and + 1 here. In a
        // viewport of 300, a caret with top 290 and height 16 has its bottom at 305; scrolling by
        // 6 puts it at 299, the last visible row.
        v->setValue(v->value() + caret.bottom() + 1 - area.height());
    }
    QScrollBar* h = horizontalScrollBar();
    if (caret.left() < 0) {
        h->setValue(h->value() + caret.left());
    } else if (caret.right() >= area.width()) {
        h->setValue(h->value() + caret.right() + 1 - area.width());
    }
}

// Called after caret moves and edits, so that the caret is visible at once and not caught in its
// dark phase.
void ResultView::RestartCaretBlink() {
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) {
        // The flash time covers one whole cycle, shown and hidden, so 1000 ms means a toggle every
        // 500. When it is not positive the caret stays lit without blinking.
        caretTimer_.start(flash / 2);
    } else {
        caretTimer_.stop();
    }
}

// Leaves goalX_ alone because MoveVertically relies on it; callers that move the caret in another
// way clear it themselves.
void ResultView::MoveCaret(int32_t pos, bool extend) {
    // Typing somewhere else is another step to undo.
    document_.SealUndoStep();
    if (extend) {
        document_.SetSelection(document_.Anchor(), pos);
    } else {
        document_.SetSelStart(pos);
    }
    EnsureCaretVisible();
    RestartCaretBlink();
    viewport()->update();
}

void ResultView::MoveVertically(int lines, bool extend) {
    const int32_t caret = document_.Caret();
    // The kept x holds only while the caret is where the last vertical move left it.
    if (goalX_ < 0 || goalCaret_ != caret) goalX_ = layout_.XOfPosition(caret);
    const int32_t line =
        std::clamp(document_.LineFromPosition(caret) + lines, 0, document_.LineCount() - 1);
    const int goal = goalX_;
    MoveCaret(layout_.PositionInLine(line, goal), extend);
    goalX_ = goal;
    // Read after the move, so that the next call can tell whether the caret was moved by something
    // else meanwhile.
    goalCaret_ = document_.Caret();
}

template <typename Edit>
void ResultView::EditSelection(Edit edit) {
    const int32_t first = document_.LineFromPosition(document_.SelStart());
    const int32_t last = document_.LineFromPosition(document_.SelEnd());
    edit();
    layout_.LinesReplaced(first, last, document_.LineFromPosition(document_.Caret()));

    goalX_ = -1;
    UpdateScrollBars();
    EnsureCaretVisible();
    RestartCaretBlink();
    viewport()->update();
    emit textEdited();
}

void ResultView::ReplaceSelection(std::string_view cp932, EditKind kind) {
    EditSelection([&] { document_.ReplaceSel(cp932, kind); });
}

bool ResultView::InsertUserText(const QString& text, EditKind kind) {
    // An input method event that only changes the composition commits an empty string. Without
    // this return it would delete the selection and report an edit; the same holds for pasting
    // empty text.
    if (text.isEmpty()) return false;
    const std::optional<std::string> cp932 = codepage::Utf16ToCp932(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
    // Conversion happens before the document is touched, so one character that does not fit, such
    // as an emoji, leaves the selection and the text as they were.
    if (!cp932) {
        QApplication::beep();
        return false;
    }
    ReplaceSelection(*cp932, kind);
    return true;
}

// With nothing selected, the neighbouring character is selected first and then deleted like any
// selection. Character boundaries keep a double-byte character whole: Backspace at 7, behind a
// two-byte character, selects 5 to 7.
void ResultView::DeleteAdjacent(bool forward) {
    if (document_.SelLength() == 0) {
        const int32_t caret = document_.Caret();
        const int32_t other =
            forward ? document_.NextCharBoundary(caret) : document_.PrevCharBoundary(caret);
        // No further boundary that way, as at an end of the document: no edit is made and
        // textEdited is not emitted.
        if (other == caret) return;
        document_.SetSelection(std::min(caret, other), std::max(caret, other));
    }
    ReplaceSelection("", EditKind::kDeleting);
}

void ResultView::Cut() {
    if (document_.SelLength() == 0) return;
    // Copy reads the selection, so it has to come before the replacement that empties it.
    Copy();
    ReplaceSelection("", EditKind::kOther);
}

void ResultView::Copy() const {
    // With nothing selected the clipboard keeps what it holds.
    if (document_.SelLength() == 0) return;
    // Declared outside the condition so that the busy cursor lasts until the function returns and
    // covers the copying below.
    std::optional<BusyCursor> busy;
    if (document_.SelLength() >= kLargeSelection) busy.emplace();
    TheDesktop().SetClipboard(NewSelectionMimeData(document_));
}

void ResultView::Paste() {
    const QMimeData* clipboard = TheDesktop().ClipboardData();
    // Our own copy: its exact colours. Anything else: its text, in the caret's colours.
    if (const std::optional<FormattedText> piece = RichTextFromMimeData(clipboard)) {
        // A malformed piece of our own form does not get here; it is pasted as plain text below.
        EditSelection([&] { document_.ReplaceSelFormatted(*piece); });
        return;
    }
    InsertUserText(clipboard->text(), EditKind::kOther);
}

void ResultView::ShowHistoryStep(bool changed) {
    if (!changed) {
        QApplication::beep();
        return;
    }
    // An undo or redo step does not say which lines it changed, so the whole layout is recomputed.
    Relayout();
    EnsureCaretVisible();
    RestartCaretBlink();
    emit textEdited();
}

void ResultView::Undo() { ShowHistoryStep(document_.Undo()); }

void ResultView::Redo() { ShowHistoryStep(document_.Redo()); }

// Does not go through MoveCaret, which would scroll to the caret; the part of the document on
// screen stays where it is.
void ResultView::SelectAll() {
    document_.SealUndoStep();
    document_.SetSelection(0, document_.TextLength());
    goalX_ = -1;
    RestartCaretBlink();
    viewport()->update();
}

// Qt asks with ShortcutOverride before it tries shortcuts; accepting it makes the key arrive as an
// ordinary press in keyPressEvent. A key newly handled there must also be known to IsViewKey, or a
// window shortcut on it would win.
bool ResultView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep the keys the view handles away from the window's shortcuts.
        if (IsViewKey(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void ResultView::keyPressEvent(QKeyEvent* event) {
    if (RunCommandKey(*this, event)) return;
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const int32_t caret = document_.Caret();
    const bool selection = document_.SelLength() > 0;
    // Whole lines that fit: 300 pixels at a line height of 16 give 18. At least 1, so that paging
    // still moves in a very low viewport.
    const int pageLines = std::max(1, viewport()->height() / LineHeight());
    switch (event->key()) {
        case Qt::Key_Left:
            goalX_ = -1;
            // Without Shift, a selection collapses to the side of the arrow instead of moving on:
            // with 4 to 9 selected, Left goes to 4 and Right to 9.
            MoveCaret(
                selection && !shift ? document_.SelStart() : document_.PrevCharBoundary(caret),
                shift);
            return;
        case Qt::Key_Right:
            goalX_ = -1;
            MoveCaret(selection && !shift ? document_.SelEnd() : document_.NextCharBoundary(caret),
                      shift);
            return;
        case Qt::Key_Up: MoveVertically(-1, shift); return;
        case Qt::Key_Down: MoveVertically(1, shift); return;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            const int lines = event->key() == Qt::Key_PageUp ? -pageLines : pageLines;
            // The page moves with the caret, so the caret keeps its place on screen.
            verticalScrollBar()->setValue(verticalScrollBar()->value() + lines * LineHeight());
            // Comes after the scroll. The other way round, MoveCaret would already scroll to the
            // new caret and the page step would be added on top.
            MoveVertically(lines, shift);
            return;
        }
        case Qt::Key_Home:
            goalX_ = -1;
            MoveCaret(ctrl ? 0 : document_.LineStart(document_.LineFromPosition(caret)), shift);
            return;
        case Qt::Key_End:
            goalX_ = -1;
            MoveCaret(ctrl ? document_.TextLength()
                           : document_.LineEnd(document_.LineFromPosition(caret)),
                      shift);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: ReplaceSelection("\r\n", EditKind::kTyping); return;
        case Qt::Key_Backspace: DeleteAdjacent(false); return;
        case Qt::Key_Delete: DeleteAdjacent(true); return;
        default: break;
    }
    const QString text = event->text();
    // Keys held with Ctrl, Alt or Meta are not typed text, even when the event carries some.
    const bool command =
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    if (!command && !text.isEmpty() && !IsControlText(text)) {
        InsertUserText(text, EditKind::kTyping);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ResultView::inputMethodEvent(QInputMethodEvent* event) {
    // One event can commit text and start a new composition. Committing first moves the caret
    // behind the committed text, where the new composition is then shown.
    InsertUserText(event->commitString(), EditKind::kTyping);
    // The text being composed is only shown at the caret; it enters the
    // document when the input method commits it.
    preedit_ = event->preeditString();
    // The cursor stands at the end unless an attribute places it; the clamp below keeps it inside
    // the text, so 5 in a composition of 3 units becomes 3.
    preeditCursor_ = static_cast<int>(preedit_.size());
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor)
            preeditCursor_ = std::clamp(a.start, 0, static_cast<int>(preedit_.size()));
    }
    if (!preedit_.isEmpty()) EnsureCaretVisible();
    RestartCaretBlink();
    viewport()->update();
    event->accept();
}

QVariant ResultView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled: return true;
        // The query is answered in the widget's coordinates, while CaretRect counts from the
        // viewport's corner.
        case Qt::ImCursorRectangle: return CaretRect().translated(viewport()->pos());
        case Qt::ImFont: return font_;
        case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
        case Qt::ImCurrentSelection: return FromCp932(document_.SelText());
        case Qt::ImSurroundingText:
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition: {
            // Only the caret's line, in UTF-16 units, to keep queries cheap.
            const int32_t line = document_.LineFromPosition(document_.Caret());
            const int32_t start = document_.LineStart(line);
            const int32_t end = document_.LineEnd(line);
            const std::string_view text(document_.Text());
            if (query == Qt::ImSurroundingText) {
                return FromCp932(
                    text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
            }
            // The anchor may lie on another line. With the caret's line at 100 to 120, an anchor
            // at 40 becomes 100 and is reported as 0.
            const int32_t pos = std::clamp(
                query == Qt::ImCursorPosition ? document_.Caret() : document_.Anchor(), start, end);
            // Bytes are turned into UTF-16 units to match the surrounding text: two double-byte
            // characters before the position are 4 bytes but count as 2.
            return static_cast<int>(codepage::Utf16LengthOfCp932(
                text.substr(static_cast<size_t>(start), static_cast<size_t>(pos - start))));
        }
        default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void ResultView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The composition is committed while the caret is still in its old place; after the move, its
    // text would land where the user clicked.
    if (!preedit_.isEmpty()) QGuiApplication::inputMethod()->commit();
    goalX_ = -1;
    dragging_ = true;
    lastMousePos_ = event->position().toPoint();
    MoveCaret(PositionAt(lastMousePos_), event->modifiers().testFlag(Qt::ShiftModifier));
}

void ResultView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    lastMousePos_ = event->position().toPoint();
    MoveCaret(PositionAt(lastMousePos_), true);
    // Outside the viewport the selection keeps growing while the button is held.
    if (viewport()->rect().contains(lastMousePos_)) {
        autoScrollTimer_.stop();
    } else if (!autoScrollTimer_.isActive()) {
        // Started only when idle: starting a running timer begins its interval anew, so steady
        // mouse movement would keep putting off the next tick.
        autoScrollTimer_.start();
    }
}

void ResultView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    autoScrollTimer_.stop();
}

void ResultView::contextMenuEvent(QContextMenuEvent* event) {
    // exec returns once the menu is closed. Deleting it then also takes it off the view's
    // children; otherwise each right click would leave a menu behind until the view goes.
    const std::unique_ptr<QMenu> menu(NewEditMenu(*this));
    menu->exec(event->globalPos());
}

void ResultView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The widget already has the focus here, which RestartCaretBlink checks before it starts the
    // timer.
    RestartCaretBlink();
    viewport()->update();
}

void ResultView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    caretTimer_.stop();
    // paintEvent draws the caret only with the focus, so this repaint removes it.
    viewport()->update();
}

void ResultView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Lines do not wrap, so a new size changes the scroll ranges but not the layout.
    UpdateScrollBars();
}

// paintEvent reads the scroll values itself, so a repaint is all that scrolling needs.
void ResultView::scrollContentsBy(int, int) { viewport()->update(); }

void ResultView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(font_);
    const QRect clip = event->rect();
    painter.fillRect(clip, Qt::white);

    const int hOffset = horizontalScrollBar()->value();
    const int vOffset = verticalScrollBar()->value();
    const int32_t firstLine = std::max(0, (vOffset + clip.top()) / LineHeight());
    const int32_t lastLine =
        std::min(document_.LineCount() - 1, (vOffset + clip.bottom()) / LineHeight());
    for (int32_t line = firstLine; line <= lastLine; ++line) {
        cells_.PaintLine(painter, document_, layout_, line,
                         QPoint(-hOffset, line * LineHeight() - vOffset), clip);
    }

    if (!preedit_.isEmpty()) {
        // The composition covers the cells behind the caret, underlined.
        const QRect at = PreeditRect();
        painter.fillRect(at, Qt::white);
        painter.setPen(Qt::black);
        // drawText takes the baseline, not the top, so the ascent is added.
        painter.drawText(QPointF(at.left(), at.top() + metrics_.ascent()), preedit_);
        painter.drawLine(at.left(), at.bottom(), at.right(), at.bottom());
    }
    // Drawn last, because it inverts whatever is already painted beneath it, including the
    // composition. White turns black and black turns white.
    if (hasFocus() && caretShown_) {
        const QRect caret = CaretRect();
        if (caret.intersects(clip)) {
            // Inverting keeps the caret visible on every cell colour.
            painter.setCompositionMode(QPainter::CompositionMode_Difference);
            painter.fillRect(caret, Qt::white);
        }
    }
}

}  // namespace kolvara
