#include "components/qt/LinkLabel.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPointer>

#include "common/qt/ShellOpen.h"

namespace kolvara {

TLinkLabel::TLinkLabel(QWidget* parent) : TLinkLabel(QString(), parent) {}

TLinkLabel::TLinkLabel(const QString& caption, QWidget* parent) : QLabel(parent) {
    // Captions come from downloaded lists: never let them be read as markup.
    setTextFormat(Qt::PlainText);
    setText(caption);
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::SetHotTrack(bool value) {
    if (value == hotTrack_) return;
    hotTrack_ = value;
    update();
}

void TLinkLabel::SetHotColor(const QColor& value) {
    if (value == hotColor_) return;
    hotColor_ = value;
    update();
}

void TLinkLabel::SetPushedColor(const QColor& value) {
    if (value == pushedColor_) return;
    pushedColor_ = value;
    update();
}

QColor TLinkLabel::FontColor() const { return palette().color(QPalette::WindowText); }

void TLinkLabel::SetFontColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void TLinkLabel::SetFontStyle(bool underline) {
    QFont f = font();
    f.setBold(false);
    f.setItalic(false);
    f.setStrikeOut(false);
    f.setUnderline(underline);
    setFont(f);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    if (!hotTrack_) return;
    savedColor_ = FontColor();
    SetFontColor(hotColor_);
    SetFontStyle(true);
    update();
}

void TLinkLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    if (!hotTrack_) return;
    SetFontColor(savedColor_);
    SetFontStyle(false);
    update();
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    // Taking the press keeps the release coming here.
    event->accept();
    if (event->button() == Qt::LeftButton) leftPressed_ = true;
    if (hotTrack_) {
        SetFontColor(pushedColor_);
        update();
    }
    if (executable_) ShellOpen(text());
}

void TLinkLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click is a press like any other for the
    // colours and the opening, but its release is no second click: a
    // double-click opens a link once.
    mousePressEvent(event);
    leftPressed_ = false;
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    event->accept();
    if (event->button() == Qt::LeftButton) {
        const bool click = leftPressed_ && rect().contains(event->position().toPoint());
        leftPressed_ = false;
        if (click && OnClick) {
            // The click handler may run a modal box or close the window.
            const QPointer<TLinkLabel> self(this);
            OnClick(this);
            if (!self) return;
        }
    }
    if (!hotTrack_) return;
    // Where the cursor is now, not where the button came up: a click handler
    // with a box of its own may have run in between.
    const QPoint at = mapFromGlobal(QCursor::pos());
    SetFontColor(rect().contains(at) ? hotColor_ : savedColor_);
    update();
}

}  // namespace kolvara
