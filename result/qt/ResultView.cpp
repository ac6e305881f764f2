/*
 * Shows a coloured document in code page 932 as a scrollable widget and lets the user edit it.
 * Caret moves from keys and mouse go through MoveCaret, and edits go through EditSelection, which
 * runs one change on the document and refreshes the widths of the lines it touched; undo and redo
 * measure everything again. Handlers change this state and ask the viewport to update, and
 * paintEvent then draws from the document, the cached character widths and the scroll bar values.
 * lineWidths_ has to match the document before the scroll ranges are set, because the horizontal
 * range comes from the widest line.
 */
#include "result/qt/ResultView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGlyphRun>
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

namespace kolvara {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
// XOR with this flips the three colour channels and leaves alpha alone: white 0xFFFFFFFF becomes
// black 0xFF000000, and a second XOR restores it.
constexpr QRgb kInvert = 0x00FFFFFF;
constexpr int kCaretWidth = 1;
constexpr int kAutoScrollMs = 50;
// A copied selection this large takes long enough to show the busy cursor.
constexpr int32_t kLargeSelection = 1 << 20;

// A ColorRef keeps red in its lowest byte and a QRgb keeps blue there, so the channels change
// places: 0x000000FF becomes opaque red, 0xFFFF0000.
QRgb ToRgb(ColorRef c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The automatic bit wins over the stored colour, which is not looked at while the bit is set.
QRgb BackOf(const CellFormat& f) { return f.effects & kCfeAutoBackColor ? kWhite : ToRgb(f.back); }
QRgb TextOf(const CellFormat& f) { return f.effects & kCfeAutoColor ? kBlack : ToRgb(f.text); }

// One control character anywhere makes the whole string count as control text, so Tab or Escape is
// not typed into the document. An empty string gives false, which is why callers test for that
// separately.
bool IsControlText(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

bool IsUndoKey(QKeyEvent* key) {
    // The standard sequence depends on the platform's key bindings; plain Ctrl+Z is accepted
    // whatever they are.
    return key == QKeySequence::Undo ||
           (key->key() == Qt::Key_Z && key->modifiers() == Qt::ControlModifier);
}

// Ctrl+Y as on the original platform, and Ctrl+Shift+Z as on this one.
bool IsRedoKey(QKeyEvent* key) {
    // The keypad flag only tells where the key sits, and it would spoil the exact comparisons
    // below.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return key == QKeySequence::Redo || (key->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
           (key->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier));
}

// The movement and editing keys that keyPressEvent handles.
bool IsEditingKey(Qt::Key key) {
    // Keep this list in step with the switch in keyPressEvent. A key handled there but missing
    // here can be taken by a shortcut of the window before the view sees it.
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
        case Qt::Key_Delete:
            return true;
        default:
            return false;
    }
}

}  // namespace

// chars_ gets one slot for each 16-bit code, so whatever CodeAt returns can index it without a
// range check. The font metrics have to be ready before Relayout, which measures the lines with
// them.
ResultView::ResultView(QWidget* parent)
    : QAbstractScrollArea(parent),
      document_(ResultBaseFormat()),
      font_(ProgramFont()),
      metrics_(font_),
      rawFont_(QRawFont::fromFont(font_, QFontDatabase::Japanese)),
      chars_(0x10000) {
    setFont(font_);
    // At least 1, because PositionAt, keyPressEvent and paintEvent divide by the line height.
    lineHeight_ = std::max(1, metrics_.height());
    ascent_ = metrics_.ascent();
    breakWidth_ = std::max(1, metrics_.horizontalAdvance(QLatin1Char(' ')));

    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt sends the widget no input method events.
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every pixel is painted by paintEvent: no background fill beforehand.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);

    autoScrollTimer_.setInterval(kAutoScrollMs);
    // Repeats the last drag while the mouse rests outside the viewport. Each tick moves the caret
    // to the position under the mouse, MoveCaret scrolls it into view, and the next tick therefore
    // finds a position further on.
    connect(&autoScrollTimer_, &QTimer::timeout, this, [this] {
        if (dragging_) {
            MoveCaret(PositionAt(lastMousePos_), true);
        } else {
            autoScrollTimer_.stop();
        }
    });
    // Only the caret's own rectangle is repainted on a blink, not the text around it.
    connect(&caretTimer_, &QTimer::timeout, this, [this] {
        caretShown_ = !caretShown_;
        viewport()->update(CaretRect());
    });

    // The conversion fills the document next; its history starts after that.
    Relayout();
}

ResultView::~ResultView() = default;

// Reads the character that starts at pos; pos must not be the second byte of one. The bytes 0x82
// 0xA0 give the code 0x82A0 and bytes = 2, while an ASCII letter gives its own value and bytes =
// 1. Callers add bytes to pos to reach the next character.
uint16_t ResultView::CodeAt(int32_t pos, int& bytes) const {
    const std::string& text = document_.Text();
    const auto b = static_cast<unsigned char>(text[static_cast<size_t>(pos)]);
    // The document keeps only whole characters, so a lead byte has its trail.
    if (codepage::IsLeadByte(b)) {
        bytes = 2;
        return static_cast<uint16_t>(
            b << 8 | static_cast<unsigned char>(text[static_cast<size_t>(pos) + 1]));
    }
    bytes = 1;
    return b;
}

// Fills the slot of one code with its width and the way to draw it. The code is split into its one
// or two bytes again so that it can be decoded to Unicode. A character for which the raw font
// gives a single glyph is drawn by glyph index; others are drawn as text, where Qt can substitute
// another font.
const ResultView::CharInfo& ResultView::Measure(uint16_t code) const {
    CharInfo& info = chars_[code];
    std::string bytes;
    if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
    const QString s = FromCp932(bytes);
    if (code < 0x20 || code == 0x7F) {
        // Tabs and other control characters: a blank cell.
        info.advance = static_cast<int16_t>(breakWidth_);
        info.draw = Draw::kNothing;
        return info;
    }
    info.advance = static_cast<int16_t>(std::max(0, metrics_.horizontalAdvance(s)));
    // Blanks take up width but need no drawing; trimmed() strips the wide ideographic space as
    // well.
    if (s.trimmed().isEmpty()) {
        info.draw = Draw::kNothing;
    } else if (s.size() == 1 && rawFont_.isValid() && rawFont_.supportsCharacter(s.at(0))) {
        const QList<quint32> glyphs = rawFont_.glyphIndexesForString(s);
        info.draw = glyphs.size() == 1 ? Draw::kGlyph : Draw::kText;
        if (info.draw == Draw::kGlyph) info.glyph = glyphs.front();
    } else {
        info.draw = Draw::kText;
    }
    // Only codes drawn as text have an entry here, and DrawPendingGlyphs looks it up by the same
    // code.
    if (info.draw == Draw::kText) fallbackText_[code] = s;
    return info;
}

// Adds up the same advances that painting and hit testing use, so the scroll range agrees with
// what is drawn.
int ResultView::LineWidth(int32_t line) const {
    int width = 0;
    const int32_t end = document_.LineEnd(line);
    for (int32_t pos = document_.LineStart(line); pos < end;) {
        int bytes;
        width += Info(CodeAt(pos, bytes)).advance;
        pos += bytes;
    }
    return width;
}

// The result is measured from the start of the line, without the scroll offset. Limiting pos to
// the line's end gives a position inside the line break the x of the end of the text.
int ResultView::XOfPosition(int32_t pos) const {
    const int32_t line = document_.LineFromPosition(pos);
    int x = 0;
    const int32_t end = std::min(pos, document_.LineEnd(line));
    for (int32_t p = document_.LineStart(line); p < end;) {
        int bytes;
        x += Info(CodeAt(p, bytes)).advance;
        p += bytes;
    }
    return x;
}

// Walks the cells until contentX lies before the middle of one, with odd halves rounded up. A cell
// 7 pixels wide at x = 10 is divided at 14, so 13 gives its own position and 14 the next one. An x
// left of the line gives its start, and an x behind the last cell gives its end.
int32_t ResultView::PositionInLine(int32_t line, int contentX) const {
    const int32_t end = document_.LineEnd(line);
    int x = 0;
    for (int32_t pos = document_.LineStart(line); pos < end;) {
        int bytes;
        const int advance = Info(CodeAt(pos, bytes)).advance;
        // The nearer edge of the cell wins.
        if (contentX < x + advance / 2 + advance % 2) return pos;
        x += advance;
        pos += bytes;
    }
    return end;
}

// Adds the scroll offsets and finds the nearest line and cell. Points above the text use the first
// line and points below it the last, so a drag that leaves the viewport still gives a position in
// the document.
int32_t ResultView::PositionAt(QPoint viewportPoint) const {
    const int contentY = viewportPoint.y() + verticalScrollBar()->value();
    const int32_t line =
        contentY < 0 ? 0 : std::min(document_.LineCount() - 1, contentY / lineHeight_);
    return PositionInLine(line, viewportPoint.x() + horizontalScrollBar()->value());
}

// In viewport coordinates. Without a composition the width is zero, but left and top still mark
// the caret's place, and CaretRect relies on that.
QRect ResultView::PreeditRect() const {
    const int32_t caret = document_.Caret();
    const int32_t line = document_.LineFromPosition(caret);
    return QRect(XOfPosition(caret) - horizontalScrollBar()->value(),
                 line * lineHeight_ - verticalScrollBar()->value(),
                 metrics_.horizontalAdvance(preedit_), lineHeight_);
}

QRect ResultView::CaretRect() const {
    const QRect at = PreeditRect();
    // While composing, the caret stands at the input method's cursor in the preedit text.
    const int x =
        at.left() +
        (preedit_.isEmpty() ? 0 : metrics_.horizontalAdvance(preedit_.left(preeditCursor_)));
    return QRect(x, at.top(), kCaretWidth, lineHeight_);
}

// Measures every line, so the cost grows with the whole text. The maximum is read through an
// iterator, which needs a line count of at least 1.
void ResultView::RecomputeLineWidths() {
    const int32_t lines = document_.LineCount();
    lineWidths_.resize(static_cast<size_t>(lines));
    for (int32_t k = 0; k < lines; ++k) lineWidths_[static_cast<size_t>(k)] = LineWidth(k);
    maxLineWidth_ = *std::max_element(lineWidths_.begin(), lineWidths_.end());
}

// For changes whose extent is not known, such as undo. The kept x for vertical moves is dropped
// because the text under it may have changed.
void ResultView::Relayout() {
    RecomputeLineWidths();
    goalX_ = -1;
    UpdateScrollBars();
    viewport()->update();
}

// For a document that was filled from outside the view's own edits. The content present at this
// call is the state from which the undo history starts.
void ResultView::DocumentChanged() {
    Relayout();
    document_.StartHistory();
}

// Each range covers the part of the content that does not fit: 100 lines of 20 pixels in a
// viewport 500 high scroll from 0 to 1500. Content that fits gives the range 0 to 0, and the bar
// is then hidden. Qt pulls a value that lies outside the new range back into it, for instance
// after a large deletion.
void ResultView::UpdateScrollBars() {
    const QSize area = viewport()->size();
    const int contentHeight = document_.LineCount() * lineHeight_;
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - area.height()));
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setSingleStep(lineHeight_);
    // Room for the caret behind the end of the widest line.
    horizontalScrollBar()->setRange(0, std::max(0, maxLineWidth_ + kCaretWidth - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setSingleStep(breakWidth_ * 2);
}

// Scrolls by the smallest amount that brings the caret in. QRect's bottom and right are the last
// pixel inside, hence the + 1: a caret whose bottom is 519 in a viewport 500 high scrolls by 20.
void ResultView::EnsureCaretVisible() {
    const QRect caret = CaretRect();
    const QSize area = viewport()->size();
    QScrollBar* v = verticalScrollBar();
    if (caret.top() < 0) {
        v->setValue(v->value() + caret.top());
    } else if (caret.bottom() >= area.height()) {
        v->setValue(v->value() + caret.bottom() + 1 - area.height());
    }
    QScrollBar* h = horizontalScrollBar();
    if (caret.left() < 0) {
        h->setValue(h->value() + caret.left());
    } else if (caret.right() >= area.width()) {
        h->setValue(h->value() + caret.right() + 1 - area.width());
    }
}

// Shows the caret at once and begins a new half period, so it does not vanish while the user moves
// or types. A flash time of zero or less means no blinking: the timer stops and the caret stays
// shown.
void ResultView::RestartCaretBlink() {
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) {
        caretTimer_.start(flash / 2);
    } else {
        caretTimer_.stop();
    }
}

// With extend the anchor stays and pos becomes the moving end of the selection; otherwise the
// selection collapses to pos. goalX_ is left alone here, so callers that move sideways must reset
// it themselves.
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
    if (goalX_ < 0 || goalCaret_ != caret) goalX_ = XOfPosition(caret);
    const int32_t line =
        std::clamp(document_.LineFromPosition(caret) + lines, 0, document_.LineCount() - 1);
    const int goal = goalX_;
    MoveCaret(PositionInLine(line, goal), extend);
    goalX_ = goal;
    goalCaret_ = document_.Caret();
}

// edit must replace the current selection and leave the caret behind what it inserted, because the
// affected lines are worked out from the selection before the call and the caret after it. A
// change that reaches other lines has to go through Relayout instead.
template <typename Edit>
void ResultView::EditSelection(Edit edit) {
    // The splice below counts on one entry for each line as it was before the edit. If the number
    // differs, the widths are measured afresh first.
    if (lineWidths_.size() != static_cast<size_t>(document_.LineCount())) RecomputeLineWidths();
    const int32_t first = document_.LineFromPosition(document_.SelStart());
    const int32_t last = document_.LineFromPosition(document_.SelEnd());
    edit();
    const int32_t newLast = document_.LineFromPosition(document_.Caret());

    // Only the lines from the edit's first to its last changed.
    const auto begin = lineWidths_.begin() + first;
    lineWidths_.erase(begin + 1, begin + (last - first) + 1);
    lineWidths_.insert(lineWidths_.begin() + first + 1, static_cast<size_t>(newLast - first), 0);
    for (int32_t k = first; k <= newLast; ++k) lineWidths_[static_cast<size_t>(k)] = LineWidth(k);
    // The widest line may have been shortened or removed, so the maximum is sought among all lines
    // again.
    maxLineWidth_ = *std::max_element(lineWidths_.begin(), lineWidths_.end());

    goalX_ = -1;
    // The ranges come before the scrolling: after text was added, a scroll bar with its old range
    // would stop short of the caret.
    UpdateScrollBars();
    EnsureCaretVisible();
    RestartCaretBlink();
    viewport()->update();
    emit textEdited();
}

void ResultView::ReplaceSelection(std::string_view cp932, EditKind kind) {
    EditSelection([&] { document_.ReplaceSel(cp932, kind); });
}

// Text that does not convert to code page 932 is refused as a whole with a beep, and the selection
// stays. Empty text returns before any edit, so an empty commit or clipboard does not delete the
// selection. True means that the text was inserted.
bool ResultView::InsertUserText(const QString& text, EditKind kind) {
    if (text.isEmpty()) return false;
    const std::optional<std::string> cp932 = codepage::Utf16ToCp932(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
    if (!cp932) {
        QApplication::beep();
        return false;
    }
    ReplaceSelection(*cp932, kind);
    return true;
}

// An existing selection is deleted as it is, whatever the direction. Otherwise the neighbouring
// character is selected first, so that both cases end in the same replacement by nothing. If there
// is no neighbour, the boundary equals the caret and nothing is edited.
void ResultView::DeleteAdjacent(bool forward) {
    if (document_.SelLength() == 0) {
        const int32_t caret = document_.Caret();
        const int32_t other =
            forward ? document_.NextCharBoundary(caret) : document_.PrevCharBoundary(caret);
        if (other == caret) return;
        document_.SetSelection(std::min(caret, other), std::max(caret, other));
    }
    ReplaceSelection("", EditKind::kDeleting);
}

void ResultView::Cut() {
    if (document_.SelLength() == 0) return;
    Copy();
    ReplaceSelection("", EditKind::kOther);
}

// Without a selection the clipboard keeps what it holds. The busy cursor object lives until the
// function returns, so it spans both building the data and handing it over.
void ResultView::Copy() const {
    if (document_.SelLength() == 0) return;
    std::optional<BusyCursor> busy;
    if (document_.SelLength() >= kLargeSelection) busy.emplace();
    TheDesktop().SetClipboard(NewSelectionMimeData(document_));
}

void ResultView::Paste() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Our own copy: its exact colours. Anything else: its text, in the caret's colours.
    if (const std::optional<FormattedText> piece = RichTextFromMimeData(clipboard->mimeData())) {
        EditSelection([&] { document_.ReplaceSelFormatted(*piece); });
        return;
    }
    InsertUserText(clipboard->text(), EditKind::kOther);
}

// changed tells whether the document had a step to take. A step may touch any lines, so the whole
// layout is measured again instead of being patched as in EditSelection.
void ResultView::ShowHistoryStep(bool changed) {
    if (!changed) {
        QApplication::beep();
        return;
    }
    Relayout();
    EnsureCaretVisible();
    RestartCaretBlink();
    emit textEdited();
}

void ResultView::Undo() { ShowHistoryStep(document_.Undo()); }

void ResultView::Redo() { ShowHistoryStep(document_.Redo()); }

// Does not go through MoveCaret, which would scroll to the end of the text; the view stays where
// it is.
void ResultView::SelectAll() {
    document_.SealUndoStep();
    document_.SetSelection(0, document_.TextLength());
    goalX_ = -1;
    RestartCaretBlink();
    viewport()->update();
}

// True means that the key belongs to a command, even if that command had nothing to do.
// keyPressEvent then stops, and the key is not treated as text.
bool ResultView::HandleShortcut(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        Copy();
    } else if (event == QKeySequence::Cut) {
        Cut();
    } else if (event == QKeySequence::Paste) {
        Paste();
    } else if (event == QKeySequence::SelectAll) {
        SelectAll();
    } else if (IsUndoKey(event)) {
        Undo();
    } else if (IsRedoKey(event)) {
        Redo();
    } else {
        return false;
    }
    return true;
}

bool ResultView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep the keys the view handles away from the window's shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift and the keypad flag do not decide whether the view wants a key: Shift with a
        // letter is still text, and Shift with an arrow extends the selection. Ctrl is allowed for
        // the editing keys, as in Ctrl+Home, but not for plain text.
        const Qt::KeyboardModifiers mods =
            key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const bool plainText =
            mods == Qt::NoModifier && !key->text().isEmpty() && !IsControlText(key->text());
        const bool editKey = (mods & ~Qt::ControlModifier) == Qt::NoModifier &&
                             IsEditingKey(static_cast<Qt::Key>(key->key()));
        if (key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste ||
            key == QKeySequence::SelectAll || IsUndoKey(key) || IsRedoKey(key) || plainText ||
            editKey) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which then
            // reaches keyPressEvent.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Tries commands first, then movement and editing keys, then typed text; what is left goes to the
// base class.
void ResultView::keyPressEvent(QKeyEvent* event) {
    if (HandleShortcut(event)) return;
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const int32_t caret = document_.Caret();
    const bool selection = document_.SelLength() > 0;
    // A viewport lower than one line still pages by one line.
    const int pageLines = std::max(1, viewport()->height() / lineHeight_);
    switch (event->key()) {
        case Qt::Key_Left:
            // With a selection and no Shift, the arrow only collapses it to the edge on its side,
            // without stepping over a further character.
            goalX_ = -1;
            MoveCaret(
                selection && !shift ? document_.SelStart() : document_.PrevCharBoundary(caret),
                shift);
            return;
        case Qt::Key_Right:
            goalX_ = -1;
            MoveCaret(selection && !shift ? document_.SelEnd() : document_.NextCharBoundary(caret),
                      shift);
            return;
        case Qt::Key_Up:
            MoveVertically(-1, shift);
            return;
        case Qt::Key_Down:
            MoveVertically(1, shift);
            return;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            const int lines = event->key() == Qt::Key_PageUp ? -pageLines : pageLines;
            // The page moves with the caret, so the caret keeps its place on screen.
            verticalScrollBar()->setValue(verticalScrollBar()->value() + lines * lineHeight_);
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
        case Qt::Key_Enter:
            ReplaceSelection("\r\n", EditKind::kTyping);
            return;
        case Qt::Key_Backspace:
            DeleteAdjacent(false);
            return;
        case Qt::Key_Delete:
            DeleteAdjacent(true);
            return;
        default:
            break;
    }
    const QString text = event->text();
    // Combinations with Ctrl, Alt or Meta that were not handled above are not typed in, even when
    // they carry text.
    const bool command =
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    if (!command && !text.isEmpty() && !IsControlText(text)) {
        InsertUserText(text, EditKind::kTyping);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ResultView::inputMethodEvent(QInputMethodEvent* event) {
    // One event can bring both committed text and a new composition. The committed part goes in
    // first, so the composition is then shown behind it at the new caret.
    InsertUserText(event->commitString(), EditKind::kTyping);
    // The text being composed is only shown at the caret; it enters the
    // document when the input method commits it.
    preedit_ = event->preeditString();
    // Without a cursor attribute the caret stands behind the whole composition.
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
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            // CaretRect is relative to the viewport, but the query is answered for the whole
            // widget, so the viewport's place in it is added.
            return CaretRect().translated(viewport()->pos());
        case Qt::ImFont:
            return font_;
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        case Qt::ImCurrentSelection:
            return FromCp932(document_.SelText());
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
            // An anchor on another line is limited to the caret's line, so the answer stays within
            // the surrounding text given for the same line. The byte distance is then converted:
            // two double-byte characters before the caret are 4 bytes but 2 UTF-16 units.
            const int32_t pos = std::clamp(
                query == Qt::ImCursorPosition ? document_.Caret() : document_.Anchor(), start, end);
            return static_cast<int>(codepage::Utf16LengthOfCp932(
                text.substr(static_cast<size_t>(start), static_cast<size_t>(pos - start))));
        }
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void ResultView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Text still being composed belongs at the old caret, so the input method is asked to commit
    // it before the click moves the caret.
    if (!preedit_.isEmpty()) QGuiApplication::inputMethod()->commit();
    goalX_ = -1;
    dragging_ = true;
    lastMousePos_ = event->position().toPoint();
    MoveCaret(PositionAt(lastMousePos_), event->modifiers().testFlag(Qt::ShiftModifier));
}

void ResultView::mouseMoveEvent(QMouseEvent* event) {
    // A move counts only within a drag that began with a left press in this view and whose button
    // is still down.
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    lastMousePos_ = event->position().toPoint();
    MoveCaret(PositionAt(lastMousePos_), true);
    // Outside the viewport the selection keeps growing while the button is held.
    if (viewport()->rect().contains(lastMousePos_)) {
        autoScrollTimer_.stop();
    } else if (!autoScrollTimer_.isActive()) {
        autoScrollTimer_.start();
    }
}

void ResultView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    autoScrollTimer_.stop();
}

// The enabled states are taken once, while the menu is built, so a menu is good for one showing.
// contextMenuEvent makes a new one each time and deletes it when exec returns.
QMenu* ResultView::CreateContextMenu() {
    auto* menu = new QMenu(this);
    const bool selection = document_.SelLength() > 0;
    menu->addAction(QString::fromUtf8("元に戻す(&U)"), this, &ResultView::Undo)
        ->setEnabled(document_.CanUndo());
    menu->addAction(QString::fromUtf8("やり直し(&R)"), this, &ResultView::Redo)
        ->setEnabled(document_.CanRedo());
    menu->addSeparator();
    menu->addAction(QString::fromUtf8("切り取り(&T)"), this, &ResultView::Cut)
        ->setEnabled(selection);
    menu->addAction(QString::fromUtf8("コピー(&C)"), this, &ResultView::Copy)
        ->setEnabled(selection);
    // The view's own copies offer plain text too, so testing for text covers them as well.
    menu->addAction(QString::fromUtf8("貼り付け(&P)"), this, &ResultView::Paste)
        ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu->addSeparator();
    menu->addAction(QString::fromUtf8("すべて選択(&A)"), this, &ResultView::SelectAll)
        ->setEnabled(document_.TextLength() > 0);
    return menu;
}

void ResultView::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(CreateContextMenu());
    menu->exec(event->globalPos());
}

void ResultView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RestartCaretBlink();
    viewport()->update();
}

void ResultView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // The caret is painted only with focus, so there is nothing to blink until focusInEvent starts
    // the timer again.
    caretTimer_.stop();
    viewport()->update();
}

void ResultView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Both the ranges and the page steps depend on the viewport's size.
    UpdateScrollBars();
}

// Repaints the whole viewport at the new offsets instead of shifting the pixels already drawn.
void ResultView::scrollContentsBy(int, int) { viewport()->update(); }

// Draws the cells that paintEvent collected for one line and empties the list for the next. The
// positions already include the scroll offset, which is why the glyph run is drawn at the origin.
void ResultView::DrawPendingGlyphs(QPainter& painter, int baseline) {
    QList<quint32> indexes;
    QList<QPointF> positions;
    size_t i = 0;
    while (i < pending_.size()) {
        const QRgb color = pending_[i].color;
        painter.setPen(QColor::fromRgb(color));
        indexes.clear();
        positions.clear();
        // One glyph run per stretch of equal colour; fallback text cell by cell.
        for (; i < pending_.size() && pending_[i].color == color; ++i) {
            const PendingGlyph& g = pending_[i];
            const CharInfo& info = chars_[g.code];
            if (info.draw == Draw::kGlyph) {
                indexes.push_back(info.glyph);
                positions.push_back(QPointF(g.x, baseline));
            } else {
                painter.drawText(QPointF(g.x, baseline), fallbackText_[g.code]);
            }
        }
        if (!indexes.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(rawFont_);
            run.setGlyphIndexes(indexes);
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
    }
    pending_.clear();
}

// Draws only what touches the clip rectangle, from back to front: the white ground, the
// backgrounds and text of each line, the composition, and the caret on top.
void ResultView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(font_);
    const QRect clip = event->rect();
    painter.fillRect(clip, QColor::fromRgb(kWhite));

    const RichEditDocument& doc = document_;
    const int hOffset = horizontalScrollBar()->value();
    const int vOffset = verticalScrollBar()->value();
    const int32_t selStart = doc.SelStart();
    const int32_t selEnd = doc.SelEnd();
    const int32_t firstLine = std::max(0, (vOffset + clip.top()) / lineHeight_);
    const int32_t lastLine = std::min(doc.LineCount() - 1, (vOffset + clip.bottom()) / lineHeight_);

    for (int32_t line = firstLine; line <= lastLine; ++line) {
        const int y = line * lineHeight_ - vOffset;
        const int32_t end = doc.LineEnd(line);
        int32_t pos = doc.LineStart(line);
        int x = -hOffset;
        // Skip the cells left of the visible area.
        while (pos < end) {
            int bytes;
            const int advance = Info(CodeAt(pos, bytes)).advance;
            // A cell that only partly reaches into the clip is kept and drawn in full.
            if (x + advance > clip.left()) break;
            x += advance;
            pos += bytes;
        }
        // Fill the visible cells, one rectangle per stretch of equal background.
        int runX = x;
        QRgb runColor = 0;
        bool inRun = false;
        while (pos < end && x <= clip.right()) {
            int bytes;
            const uint16_t code = CodeAt(pos, bytes);
            const CharInfo& info = Info(code);
            const CellFormat format = doc.FormatAt(pos);
            QRgb back = BackOf(format);
            QRgb fore = TextOf(format);
            // selEnd itself is outside the selection, so an empty selection inverts no cell.
            if (pos >= selStart && pos < selEnd) {
                back ^= kInvert;
                fore ^= kInvert;
            }
            if (!inRun || back != runColor) {
                if (inRun)
                    painter.fillRect(runX, y, x - runX, lineHeight_, QColor::fromRgb(runColor));
                runX = x;
                runColor = back;
                inRun = true;
            }
            // A glyph in its own background colour would not show: the cell is a solid block.
            if (fore != back && info.draw != Draw::kNothing) pending_.push_back({x, code, fore});
            x += info.advance;
            pos += bytes;
        }
        // The last stretch has no change of colour after it that would have filled it inside the
        // loop.
        if (inRun) painter.fillRect(runX, y, x - runX, lineHeight_, QColor::fromRgb(runColor));
        // A selected line break shows as a highlighted blank behind the line.
        if (pos == end && line + 1 < doc.LineCount() && end >= selStart && end < selEnd &&
            x <= clip.right()) {
            // Needs the loop to have reached the line's end and another line to follow, so the
            // last line never shows this blank.
            painter.fillRect(x, y, breakWidth_, lineHeight_,
                             QColor::fromRgb(BackOf(doc.FormatAt(end)) ^ kInvert));
        }
        // The text waits until the backgrounds of the line are filled, because a glyph can reach
        // past its cell and the next fill would cut it off.
        DrawPendingGlyphs(painter, y + ascent_);
    }

    if (!preedit_.isEmpty()) {
        // The composition covers the cells behind the caret, underlined.
        const QRect at = PreeditRect();
        painter.fillRect(at, QColor::fromRgb(kWhite));
        painter.setPen(QColor::fromRgb(kBlack));
        painter.drawText(QPointF(at.left(), at.top() + ascent_), preedit_);
        painter.drawLine(at.left(), at.bottom(), at.right(), at.bottom());
    }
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
