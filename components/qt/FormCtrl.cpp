#include "components/qt/FormCtrl.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMoveEvent>
#include <QUrl>
#include <QWidget>

#include "common/qt/ErrorBox.h"

namespace kolvara {

namespace {

// The path of a local file URL in its own bytes; empty for anything else.
QByteArray LocalPathOf(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    // The URL carries the path's bytes percent-encoded; decoding them
    // ourselves keeps names that are not UTF-8, which toLocalFile() would
    // turn into replacement characters.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

}  // namespace

QByteArrayList LocalFilesOf(const QMimeData* mime) {
    QByteArrayList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls()) {
        const QByteArray path = LocalPathOf(url);
        if (!path.isEmpty()) files << path;
    }
    return files;
}

QByteArrayList CopiedFilesOf(const QMimeData* mime) {
    QByteArrayList files = LocalFilesOf(mime);
    if (!files.isEmpty() || !mime) return files;
    // GNOME's file manager may offer only its own list: "copy" or "cut", then
    // one URI a line.
    const QByteArray gnome = mime->data(QStringLiteral("x-special/gnome-copied-files"));
    const QList<QByteArray> lines = gnome.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || (i == 0 && (line == "copy" || line == "cut"))) continue;
        const QByteArray path = LocalPathOf(QUrl::fromEncoded(line));
        if (!path.isEmpty()) files << path;
    }
    return files;
}

TFormCtrl::TFormCtrl(QWidget* owner) : QObject(owner), owner_(owner) {
    SetAcceptDropFiles(acceptDropFiles_);
    SetDoubleBuffered(doubleBuffered_);
    FilterOwnerEvents();
}

TFormCtrl::~TFormCtrl() { StopFilteringEvents(); }

void TFormCtrl::FilterOwnerEvents() {
    if (!owner_ || !owner_->isWindow()) return;
    owner_->installEventFilter(this);
    FilterWindowEvents();
    lastPos_ = owner_->pos();
    filtering_ = true;
}

void TFormCtrl::FilterWindowEvents() {
    // Drags are dispatched by the window to the control under the pointer, and
    // line edits take a dragged file's URL as text. Filtering the window itself
    // sees every drag first, wherever on the form it lands.
    owner_->winId();  // creates the window when it does not exist yet
    QWindow* window = owner_->windowHandle();
    if (window == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

void TFormCtrl::StopFilteringEvents() {
    if (filtering_ && owner_) owner_->removeEventFilter(this);
    if (window_) window_->removeEventFilter(this);
    window_ = nullptr;
    filtering_ = false;
}

void TFormCtrl::PostDrop(const QByteArrayList& files) {
    // The drag source hears that the drop is done when this event returns; a
    // handler that shows a box must not keep it waiting, so it runs afterwards,
    // from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, files] {
            // A failing handler is shown like any other error; the drop is done either way.
            if (OnDropFile) RunGuarded([&] { OnDropFile(this, files); });
        },
        Qt::QueuedConnection);
}

bool TFormCtrl::DragEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Anything but files (a dragged text, say) goes on to the control under it.
            if (LocalFilesOf(drag->mimeData()).isEmpty()) return false;
            if (!acceptDropFiles_) {
                drag->ignore();
                return true;
            }
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QByteArrayList files = LocalFilesOf(drop->mimeData());
            if (files.isEmpty()) return false;
            drop->acceptProposedAction();
            PostDrop(files);
            return true;
        }
        default: return false;
    }
}

void TFormCtrl::SetDoubleBuffered(bool value) { doubleBuffered_ = value; }

void TFormCtrl::SetAcceptDropFiles(bool value) {
    acceptDropFiles_ = value;
    if (owner_) owner_->setAcceptDrops(value);
}

bool TFormCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (window_ && watched == window_) return DragEvent(event);
    if (watched != owner_) return false;
    switch (event->type()) {
        case QEvent::WinIdChange:
            // The window may be made anew (a new screen, say); follow it.
            FilterWindowEvents();
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // Only reached when the form has no window of its own yet.
            return DragEvent(event);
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
        default: return false;
    }
}

}  // namespace kolvara
