#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWindow>
#include <functional>

#include "components/FormCtrlRules.h"

class QMimeData;
class QWidget;

namespace kolvara {

// Raised once per drop with the dropped local paths, index 0 first, each in
// the file system's own bytes (not always valid UTF-8). The list lives only
// for the call.
using TDropFileEvent = std::function<void(QObject* sender, const QByteArrayList& files)>;

// A non-visual component that watches its owner form: it receives files
// dropped anywhere on the form, its controls included, and can keep the form
// from moving along an axis.
class TFormCtrl : public QObject {
    Q_OBJECT
  public:
    explicit TFormCtrl(QWidget* owner);
    ~TFormCtrl() override;

    bool DoubleBuffered() const { return doubleBuffered_; }
    void SetDoubleBuffered(bool value);
    bool AcceptDropFiles() const { return acceptDropFiles_; }
    void SetAcceptDropFiles(bool value);
    TAcceptMoves AcceptMoves() const { return acceptMoves_; }
    void SetAcceptMoves(TAcceptMoves value) { acceptMoves_ = value; }
    // The owner's size limits are its minimum and maximum size, and Qt holds
    // the window within them on every change of size, a border drag included
    // (the window manager gets them as size hints), the maximum first and the
    // minimum last, as ApplySizingRule does. Nothing is left for the flag to
    // clamp, so it is only kept for whoever reads it.
    bool ResizeEx() const { return resizeEx_; }
    void SetResizeEx(bool value) { resizeEx_ = value; }

    TDropFileEvent OnDropFile;

  protected:
    // Every event of the owner, and every drag that reaches the owner's
    // window, passes through here first.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void HookWindowProc();
    void UnhookWindowProc();
    void HookWindow();
    bool DragEvent(QEvent* event);
    // Raises OnDropFile once the drop has finished, from the event loop.
    void PostDrop(const QByteArrayList& files);

    QWidget* owner_;
    // The owner's window, where drags arrive before any control sees them.
    QPointer<QWindow> window_;
    bool hooked_ = false;
    bool acceptDropFiles_ = false;
    bool doubleBuffered_ = false;
    TAcceptMoves acceptMoves_ = kAcceptBothMoves;
    bool resizeEx_ = false;
    QPoint lastPos_;
};

// The local files among a drag's URLs, in order, as the paths' own bytes.
QByteArrayList LocalFilesOf(const QMimeData* mime);
// The local files a file manager's copy offers, the same way: its URI list,
// or else GNOME's own list of copied files.
QByteArrayList CopiedFilesOf(const QMimeData* mime);

}  // namespace kolvara
