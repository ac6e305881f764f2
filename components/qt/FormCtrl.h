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

    // Whether the owner paints through a back buffer, as every Qt widget does.
    bool DoubleBuffered() const { return doubleBuffered_; }
    void SetDoubleBuffered(bool value);
    bool AcceptDropFiles() const { return acceptDropFiles_; }
    void SetAcceptDropFiles(bool value);
    TAcceptMoves AcceptMoves() const { return acceptMoves_; }
    void SetAcceptMoves(TAcceptMoves value) { acceptMoves_ = value; }
    // Whether a resize keeps the owner within its minimum and maximum size.
    bool ResizeEx() const { return resizeEx_; }
    void SetResizeEx(bool value) { resizeEx_ = value; }

    TDropFileEvent OnDropFile;

  protected:
    // Every event of the owner, and every drag that reaches the owner's
    // window, passes through here first.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Installs this object as the event filter of the owner and its window.
    void FilterOwnerEvents();
    void StopFilteringEvents();
    // Moves the filter onto the owner's current window.
    void FilterWindowEvents();
    bool DragEvent(QEvent* event);
    // Raises OnDropFile once the drop has finished, from the event loop.
    void PostDrop(const QByteArrayList& files);

    QWidget* owner_;
    // The owner's window, where drags arrive before any control sees them.
    QPointer<QWindow> window_;
    bool filtering_ = false;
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
