/*
 * Runs TGetHtmlThread against servers on the local machine and checks what its completion callback
 * receives. A test starts a download, runs the GUI thread's event loop until a QPointer to the
 * thread turns null, and then looks at what the callback recorded. The event loop is essential:
 * the hand-over runs on the GUI thread while the worker is still running, so blocking there
 * instead would hold up both. Records and servers are locals that must outlive the thread using
 * them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <stdexcept>

#include "FakeDesktop.h"
#include "MainWindowState.h"
#include "ads/WebText.h"
#include "ads/qt/GetHtmlThread.h"
#include "common/qt/ErrorBox.h"
#include "support/LocalHttpServer.h"

namespace kolvara {
namespace {

using test::HttpConnection;
using test::HttpResponse;
using test::LocalHttpServer;
using test::LocalHttpsServer;
using test::ServeBodies;

// Filled in on the GUI thread, the same one that later checks it, so it needs no lock. Counting
// calls, instead of keeping a flag, also catches a second hand-over.
struct HandOver {
    int calls = 0;
    bool onGuiThread = false;
    bool workerWaiting = false;
    QObject* sender = nullptr;
    std::string html;
};

// Starts a download of url, trusting the local https servers, that records
// its hand-over; returns a guard that turns null once the thread has freed
// itself.
QPointer<TGetHtmlThread> Start(const std::string& url, HandOver& record,
                               std::function<void()> extra = {}) {
    auto* thread = new TGetHtmlThread(url, test::LoopbackCertificate().CaFile());
    // Setting the callback after construction is in time, because the hand-over needs the GUI
    // thread, which is still busy here. The record is captured by reference and must live until
    // the thread is gone.
    thread->OnComplete = [&record, thread, extra](QObject* sender) {
        ++record.calls;
        record.onGuiThread = QThread::currentThread() == qApp->thread();
        record.workerWaiting = thread->isRunning();
        record.sender = sender;
        record.html = thread->Html();
        // Runs last, so the record is complete even when extra throws or cancels the thread.
        if (extra) extra();
    };
    return QPointer<TGetHtmlThread>(thread);
}

// qWaitFor processes events while it waits, which lets through both the hand-over and the
// deletion. False means the thread still existed after 20 seconds.
bool FreesItself(const QPointer<TGetHtmlThread>& thread) {
    return QTest::qWaitFor([&] { return thread.isNull(); }, 20000);
}

class GetHtmlThreadTest : public ::testing::Test {
  protected:
    test::FakeDesktop desktop;
    QStringList& errors = desktop.errors;
};

TEST_F(GetHtmlThreadTest, HandsTheTextOverOnTheGuiThreadWhileTheWorkerWaits) {
    LocalHttpsServer server(ServeBodies({{"/list", "a\tb\nc"}}));
    HandOver record;
    const QPointer<TGetHtmlThread> thread = Start(server.Url("/list"), record);
    // Kept because the QPointer is null by the time the sender is checked; after that the address
    // is only compared, not followed.
    const TGetHtmlThread* started = thread.data();
    EXPECT_EQ(started->Url, server.Url("/list"));
    EXPECT_EQ(started->CaFile, test::LoopbackCertificate().CaFile());
    ASSERT_TRUE(FreesItself(thread));
    EXPECT_EQ(record.calls, 1);
    EXPECT_TRUE(record.onGuiThread);
    EXPECT_TRUE(record.workerWaiting);
    EXPECT_EQ(record.sender, started);
    // Every line comes out ending in CR LF, including the last, which had no line end: a, tab, b,
    // LF, c becomes two complete lines with the tab kept.
    EXPECT_EQ(record.html, "a\tb\r\nc\r\n");
    EXPECT_EQ(server.Paths(), std::vector<std::string>{"/list"});
}

TEST_F(GetHtmlThreadTest, DownloadsThatDoNotCountHandOverAnEmptyText) {
    const std::string list = "a\thttps://a.example/\n";
    LocalHttpServer plain(ServeBodies({{"/list", list}}));
    LocalHttpsServer server([&](HttpConnection& c) {
        if (c.path == "/empty") {
            c.Send(HttpResponse("200 OK", ""));
        } else if (c.path == "/missing") {
            c.Send(HttpResponse("404 Not Found", list));
        } else if (c.path == "/cut") {
            // The header announces 1000 bytes but only the 21 of list follow, so the body is
            // incomplete despite the 200 status.
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + list);
        }
    });
    const std::string urls[] = {server.Url("/empty"), server.Url("/missing"), server.Url("/cut"),
                                plain.Url("/list"), test::DeadLoopbackUrl("/list")};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        HandOver record;
        // A value no download gives, so that an empty text proves the callback assigned it.
        record.html = "unchanged";
        ASSERT_TRUE(FreesItself(Start(url, record)));
        EXPECT_EQ(record.calls, 1);
        EXPECT_EQ(record.html, "");
    }
    // The plain http address is turned down without even a connection, whereas the three https
    // requests did reach their server and failed on its answers.
    EXPECT_EQ(plain.Accepted(), 0);
    EXPECT_EQ(server.Paths().size(), 3u);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(GetHtmlThreadTest, BodyPastTheLimitHandsOverAnEmptyText) {
    // The limit itself is still accepted: its single line gains CR LF, hence two bytes more. One
    // byte over, and the whole text is dropped, not shortened.
    const struct {
        size_t bytes;
        size_t htmlBytes;
    } cases[] = {{kMaxBodyBytes, kMaxBodyBytes + 2}, {kMaxBodyBytes + 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        LocalHttpsServer server(ServeBodies({{"/big", std::string(c.bytes, 'x')}}));
        HandOver record;
        record.html = "unchanged";
        ASSERT_TRUE(FreesItself(Start(server.Url("/big"), record)));
        EXPECT_EQ(record.calls, 1);
        EXPECT_EQ(record.html.size(), c.htmlBytes);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(GetHtmlThreadTest, WithoutACertificateFileTheSystemStoreDecides) {
    // The local server's certificate is not in the system's store.
    LocalHttpsServer server(ServeBodies({{"/list", "x"}}));
    HandOver record;
    record.html = "unchanged";
    auto* thread = new TGetHtmlThread(server.Url("/list"));
    thread->OnComplete = [&record, thread](QObject*) {
        ++record.calls;
        record.html = thread->Html();
    };
    ASSERT_TRUE(FreesItself(QPointer<TGetHtmlThread>(thread)));
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.html, "");
    // No path was received: the connection fails on the certificate before a request is sent.
    EXPECT_TRUE(server.Paths().empty());
}

TEST_F(GetHtmlThreadTest, FailureInsideTheCallbackEndsTheWorkerQuietly) {
    LocalHttpsServer server(ServeBodies({{"/list", "x"}}));
    // One exception from the standard library's memory failure and one ordinary runtime error;
    // after either the thread must still free itself and no error box may appear.
    const std::function<void()> failures[] = {
        [] { throw std::bad_alloc(); },
        [] { throw std::runtime_error("callback failed"); },
    };
    for (const auto& fail : failures) {
        HandOver record;
        ASSERT_TRUE(FreesItself(Start(server.Url("/list"), record, fail)));
        EXPECT_EQ(record.calls, 1);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(GetHtmlThreadTest, CancelFromInsideTheCallbackLetsTheThreadFreeItself) {
    // An owner that goes away while its callback runs: the callback finishes
    // and the worker ends as after any hand-over.
    LocalHttpsServer server(ServeBodies({{"/list", "x"}}));
    HandOver record;
    TGetHtmlThread* started = nullptr;
    // The lambda holds a reference to started because the pointer is known only after Start
    // returns. It is filled in before the event loop runs, so the callback never sees null.
    const QPointer<TGetHtmlThread> thread =
        Start(server.Url("/list"), record, [&started] { started->Cancel(); });
    started = thread.data();
    ASSERT_TRUE(FreesItself(thread));
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.html, "x\r\n");
    EXPECT_TRUE(DownloadEnded(thread));
}

TEST_F(GetHtmlThreadTest, UnassignedCallbackIsSkipped) {
    LocalHttpsServer server(ServeBodies({{"/list", "x"}}));
    const QPointer<TGetHtmlThread> thread(
        new TGetHtmlThread(server.Url("/list"), test::LoopbackCertificate().CaFile()));
    ASSERT_TRUE(FreesItself(thread));
    // With no callback to observe, the one request shows that the download itself still took
    // place.
    EXPECT_EQ(server.Paths().size(), 1u);
}

TEST_F(GetHtmlThreadTest, HandOverRunsInsideANestedEventLoop) {
    // A modal box runs an event loop of its own; the hand-over gets through.
    LocalHttpsServer server(ServeBodies({{"/list", "x"}}));
    HandOver record;
    QEventLoop modal;
    const QPointer<TGetHtmlThread> thread =
        Start(server.Url("/list"), record, [&] { modal.quit(); });
    // Ends the loop after 20 seconds if no hand-over comes, so that the test fails on the call
    // count and does not hang.
    QTimer::singleShot(20000, &modal, &QEventLoop::quit);
    modal.exec();
    EXPECT_EQ(record.calls, 1);
    // The loop was left from inside the callback, so the worker may still be finishing; waiting
    // here keeps record and server alive until it has.
    EXPECT_TRUE(FreesItself(thread));
}

}  // namespace
}  // namespace kolvara
