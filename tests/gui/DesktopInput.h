#pragma once

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <QWindow>

namespace kolvara::test {

// What a file manager offers for dragged files: the URI list, and the same
// URIs as plain text, which line edits would take as typed text.
inline void SetFileManagerData(QMimeData& mime, const QList<QUrl>& urls) {
    mime.setUrls(urls);
    QString text;
    for (const QUrl& url : urls) text += url.toString(QUrl::FullyEncoded) + QStringLiteral("\r\n");
    mime.setText(text);
}

// A drag that enters, moves and drops at `at` (client coordinates of the
// top-level `form`), delivered to the form's window as the desktop delivers
// it: the window hands it to whatever control lies under the point. True when
// the drop was accepted. Posted work is left for the caller to run.
inline bool DropThroughWindow(QWidget* form, QPoint at, const QMimeData& mime) {
    QWindow* window = form->windowHandle();
    if (!window) return false;
    const QPointF point(at);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window, &leave);
        return false;
    }
    QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

// Types text key by key into whatever has the focus in `window`, through the
// window as the desktop delivers keys.
inline void TypeThroughWindow(QWindow* window, const char* text) {
    for (; *text; ++text) QTest::keyClick(window, *text);
}
inline void TypeThroughWindow(QWindow* window, const QString& latin1) {
    TypeThroughWindow(window, latin1.toLatin1().constData());
}

}  // namespace kolvara::test
