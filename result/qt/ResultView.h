#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string_view>

#include "result/LineLayout.h"
#include "result/RichEditDocument.h"
#include "result/qt/CellPainter.h"

namespace kolvara {

// An editable view over a result document: one visual line per document line,
// no wrapping, each character a cell as wide as its advance, filled with its
// background colour and drawn in its text colour. Only the visible cells are
// painted, so documents of millions of bytes scroll smoothly.
class ResultView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit ResultView(QWidget* parent = nullptr);
    ~ResultView() override;

    RichEditDocument& Document() { return document_; }
    const RichEditDocument& Document() const { return document_; }

    // Call after the document was filled or changed other than through the
    // view: recomputes the line widths and scroll ranges and repaints. Edits
    // from here on can be undone; the document as it stands is where undoing
    // stops.
    void DocumentChanged();

    // The editing commands behind the keys and the context menu. Cut, Paste,
    // Undo and Redo emit textEdited() when they change the document. Copy
    // places the selection with its colours (the program's own form, HTML) and
    // as plain text; Paste of that form brings the colours back.
    void Cut();
    void Copy() const;
    void Paste();
    void SelectAll();
    void Undo();
    void Redo();

    int LineHeight() const { return layout_.LineHeight(); }
    // The document position nearest to a point of the viewport.
    int32_t PositionAt(QPoint viewportPoint) const;
    // The caret's rectangle in viewport coordinates.
    QRect CaretRect() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  signals:
    // The user changed the text (typing, input method, line break, deletion,
    // cut or paste). Changes made through Document() do not emit it.
    void textEdited();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // Where the input method's uncommitted text shows, in viewport coordinates.
    QRect PreeditRect() const;
    void UpdateScrollBars();
    void EnsureCaretVisible();
    void RestartCaretBlink();

    // Moves the caret, extending the selection from its anchor when asked.
    void MoveCaret(int32_t pos, bool extend);
    void MoveVertically(int lines, bool extend);
    // Recomputes the line widths, scroll ranges and caret place after the
    // whole document may have changed.
    void Relayout();
    // Runs an edit of the selection (which replaces it and leaves the caret
    // behind the new text), keeps the line widths current and reports it.
    template <typename Edit>
    void EditSelection(Edit edit);
    // Replaces the selection with cp932 text.
    void ReplaceSelection(std::string_view cp932, EditKind kind);
    // Inserts typed, committed or pasted text; refused whole with a beep when
    // code page 932 cannot hold one of its characters.
    bool InsertUserText(const QString& text, EditKind kind);
    // Applies an undo or a redo of the document and shows its outcome.
    void ShowHistoryStep(bool changed);
    void DeleteAdjacent(bool forward);

    RichEditDocument document_;
    QFont font_;
    QFontMetrics metrics_;
    CellPainter cells_;
    LineLayout layout_;

    int goalX_ = -1;  // content x kept by Up/Down; -1 when not moving vertically
    int32_t goalCaret_ = -1;
    bool dragging_ = false;
    QPoint lastMousePos_;
    QTimer autoScrollTimer_;
    QTimer caretTimer_;
    bool caretShown_ = true;
    QString preedit_;
    int preeditCursor_ = 0;
};

}  // namespace kolvara
