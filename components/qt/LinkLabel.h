#pragma once

#include <QColor>
#include <QLabel>

#include "common/qt/NotifyEvent.h"

namespace kolvara {

// A label that behaves like a hyperlink: pointing-hand cursor, hover colour and
// underline while the mouse is over it, pushed colour while a button is held on
// it, and optionally opening its own caption. Captions are plain text.
class TLinkLabel : public QLabel {
    Q_OBJECT
  public:
    explicit TLinkLabel(QWidget* parent = nullptr);
    explicit TLinkLabel(const QString& caption, QWidget* parent = nullptr);

    // The window's own mark of the link; the label takes clicks either way.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    // Opens the caption at every button press.
    bool Executable() const { return executable_; }
    void SetExecutable(bool value) { executable_ = value; }
    // Whether the colours and the underline follow the mouse.
    bool HotTrack() const { return hotTrack_; }
    void SetHotTrack(bool value);
    QColor HotColor() const { return hotColor_; }
    void SetHotColor(const QColor& value);
    QColor PushedColor() const { return pushedColor_; }
    void SetPushedColor(const QColor& value);

    // The colour the caption is drawn in.
    QColor FontColor() const;
    void SetFontColor(const QColor& color);

    // A left button released over the label after a press on it.
    TNotifyEvent OnClick;

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void SetFontStyle(bool underline);

    bool enabled_ = false;
    bool executable_ = false;
    bool hotTrack_ = true;
    QColor hotColor_{0, 0, 255};
    QColor pushedColor_{255, 0, 0};
    // The font colour from before the hover colour was applied.
    QColor savedColor_{0, 0, 0};
    bool leftPressed_ = false;
};

}  // namespace kolvara
