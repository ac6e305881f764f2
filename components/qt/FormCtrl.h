#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>
#include <functional>

#include "components/FormCtrlRules.h"

class QMimeData;
class QWidget;

namespace kolvara {

// Raised once per drop with the dropped local paths, index 0 first. The list
// lives only for the call.
using TDropFileEvent = std::function<void(QObject* sender, const QStringList& files)>;

// A non-visual component that watches its owner form: it receives files
// dropped on the form and can keep the form from moving along an axis.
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
    bool ResizeEx() const { return resizeEx_; }
    void SetResizeEx(bool value) { resizeEx_ = value; }

    TDropFileEvent OnDropFile;

  protected:
    // Every event of the owner passes through here first.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void HookWindowProc();
    void UnhookWindowProc();

    QWidget* owner_;
    bool hooked_ = false;
    bool acceptDropFiles_ = false;
    bool doubleBuffered_ = false;
    TAcceptMoves acceptMoves_ = kAcceptBothMoves;
    bool resizeEx_ = false;
    QPoint lastPos_;
};

// The local files among a drag's URLs, in order.
QStringList LocalFilesOf(const QMimeData* mime);

}  // namespace kolvara
