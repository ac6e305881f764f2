#include "components/qt/FormCtrl.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMoveEvent>
#include <QUrl>
#include <QWidget>

#include "app/Application.h"

namespace kolvara {

QStringList LocalFilesOf(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) files << url.toLocalFile();
    }
    return files;
}

TFormCtrl::TFormCtrl(QWidget* owner) : QObject(owner), owner_(owner) {
    SetAcceptDropFiles(acceptDropFiles_);
    SetDoubleBuffered(doubleBuffered_);
    HookWindowProc();
}

TFormCtrl::~TFormCtrl() { UnhookWindowProc(); }

void TFormCtrl::HookWindowProc() {
    if (!owner_ || !owner_->isWindow()) return;
    owner_->installEventFilter(this);
    lastPos_ = owner_->pos();
    hooked_ = true;
}

void TFormCtrl::UnhookWindowProc() {
    if (hooked_ && owner_) owner_->removeEventFilter(this);
    hooked_ = false;
}

void TFormCtrl::SetDoubleBuffered(bool value) {
    // Qt paints every widget through a back buffer already; the flag is kept
    // for whoever reads it.
    doubleBuffered_ = value;
}

void TFormCtrl::SetAcceptDropFiles(bool value) {
    acceptDropFiles_ = value;
    if (owner_) owner_->setAcceptDrops(value);
}

bool TFormCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched != owner_) return false;
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!LocalFilesOf(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = LocalFilesOf(drop->mimeData());
            if (files.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            // A failing handler is shown like any other error; the drop is done either way.
            if (OnDropFile) RunGuarded([&] { OnDropFile(this, files); });
            return true;
        }
        case QEvent::Move: {
            // The toolkit reports a move only once it has happened, so a refused
            // direction is undone afterwards.
            if (acceptMoves_ != kAcceptBothMoves) {
                const QRect g = owner_->frameGeometry();
                const WindowRect proposed{g.left(), g.top(), g.left() + g.width(),
                                          g.top() + g.height()};
                const WindowRect kept = ApplyMoveRule(proposed, acceptMoves_, lastPos_.x(),
                                                      lastPos_.y(), g.width(), g.height());
                if (!(kept == proposed)) {
                    owner_->move(kept.left, kept.top);
                    return false;
                }
            }
            lastPos_ = owner_->pos();
            return false;
        }
        default:
            return false;
    }
}

}  // namespace kolvara
