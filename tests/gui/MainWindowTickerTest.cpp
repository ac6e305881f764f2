#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCursor>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "BuildConfig.h"
#include "FakeDesktop.h"
#include "MainWindowState.h"
#include "ads/qt/GetHtmlThread.h"
#include "app/QuitOnSignals.h"
#include "app/TfrmMain.h"
#include "common/CodePage.h"
#include "common/qt/ErrorBox.h"
#include "common/qt/ShellOpen.h"
#include "components/qt/LinkLabel.h"
#include "support/LocalHttpServer.h"

namespace kolvara {
namespace {

using test::HttpConnection;
using test::HttpResponse;
using test::LocalHttpServer;
using test::LocalHttpsServer;
using test::ServeBodies;

constexpr int kRestX = 48;

std::string Sjis(const char* utf8) { return codepage::Utf8ToCp932(utf8).value(); }

class MainWindowTickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        desktop.answer = [this](const QString&, const QString&) { return answer; };
        QCursor::setPos(-1000, -1000);  // nowhere near the window
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        window.reset();
        for (const QPointer<TGetHtmlThread>& download : downloads) {
            EXPECT_TRUE(DownloadEnded(download));
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }

    // Opens a main window that fetches its list from url, trusting the local
    // https servers.
    void Open(const std::string& url) {
        desktop.adListUrl = url;
        desktop.adListCaFile = test::LoopbackCertificate().CaFile();
        window = std::make_unique<TfrmMain>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        downloads << MainWindowState(*window).FetchThread();
    }
    // Waits until the download has handed over and freed itself.
    void WaitForHandOver() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return MainWindowState(*window).FetchThread() == nullptr; }, 20000));
    }
    void WaitForRest() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !window->Timer1->isActive() && window->Timer2->isActive(); }, 10000));
        EXPECT_EQ(window->lblCm->x(), kRestX);
    }
    int OuterWidth() const { return window->frameGeometry().width(); }
    QString Caption() const { return window->lblCm->text(); }
    void ClickTicker() { QTest::mouseClick(window->lblCm, Qt::LeftButton, {}, QPoint(2, 2)); }

    std::unique_ptr<TfrmMain> window;
    // The list download of every window opened.
    QList<QPointer<TGetHtmlThread>> downloads;
    test::FakeDesktop desktop;
    QStringList& errors = desktop.errors;
    QStringList& opened = desktop.opened;
    QStringList& questions = desktop.questions;
    bool answer = false;
};

TEST_F(MainWindowTickerTest, ShiftJisListSlidesInRestsAndRotates) {
    const std::map<QString, QString> links = {
        {QStringLiteral("一番目の広告"), QStringLiteral("https://one.example/ad?x=1")},
        {QStringLiteral("二番目の広告"), QStringLiteral("http://two.example/")},
    };
    LocalHttpsServer server(ServeBodies(
        {{"/affiliate/cm01.txt",
          Sjis("一番目の広告\thttps://one.example/ad?x=1\r\n二番目の広告\thttp://two.example/")}}));
    Open(server.Url("/affiliate/cm01.txt"));
    WaitForHandOver();
    ASSERT_EQ(MainWindowState(*window).AdList().size(), 2u);
    EXPECT_EQ(MainWindowState(*window).AdIndex(), 0);

    // The first caption slides in on the timers of the window and comes to rest.
    WaitForRest();
    const QString first = Caption();
    ASSERT_EQ(links.count(first), 1u) << first.toStdString();
    const QString second =
        first == links.begin()->first ? links.rbegin()->first : links.begin()->first;
    ClickTicker();
    EXPECT_EQ(opened, QStringList{links.at(first)});

    // The rotation places the other caption beyond the right edge; its link
    // is the one clicked while it slides. Timer2 keeps its beat.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Timer2->remainingTime() < 14990; }, 5000));
    const int beforeRotation = window->Timer2->remainingTime();
    window->Timer2Timer(window->Timer2);
    EXPECT_EQ(Caption(), second);
    EXPECT_EQ(MainWindowState(*window).AdIndex(), 1);
    EXPECT_TRUE(window->Timer1->isActive());
    ClickTicker();
    EXPECT_EQ(opened, (QStringList{links.at(first), links.at(second)}));

    // Driven tick by tick: 20 pixels a tick from the outer width, resting at 48,
    // and the tick after that hands over to the rotation timer.
    const int w = OuterWidth();
    ASSERT_GT(w, kRestX);
    EXPECT_EQ(window->lblCm->x(), w);
    int ticks = 0;
    while (window->lblCm->x() > kRestX) {
        window->Timer1Timer(window->Timer1);
        ++ticks;
        ASSERT_EQ(window->lblCm->x(), std::max(kRestX, w - 20 * ticks));
        ASSERT_LE(ticks, w);
        EXPECT_TRUE(window->Timer1->isActive());
    }
    EXPECT_EQ(ticks, (w - kRestX + 19) / 20);
    window->Timer1Timer(window->Timer1);
    EXPECT_EQ(window->lblCm->x(), kRestX);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_TRUE(window->Timer2->isActive());
    EXPECT_LE(window->Timer2->remainingTime(), beforeRotation);

    // After the last entry the same order starts again.
    window->Timer2Timer(window->Timer2);
    EXPECT_EQ(Caption(), first);
    EXPECT_EQ(MainWindowState(*window).AdIndex(), 0);
    EXPECT_EQ(MainWindowState(*window).AdList().size(), 2u);
    EXPECT_EQ(server.Paths(), std::vector<std::string>{"/affiliate/cm01.txt"});
}

TEST_F(MainWindowTickerTest, EntriesSplitIntoCaptionAndLink) {
    const struct {
        const char* name;
        std::string body;
        // The entries as (caption, link); one of them is shown first.
        std::map<std::string, std::string> entries;
    } cases[] = {
        {"two-entries",
         "a\thttps://a.example/\nb\thttps://b.example/",
         {{"a", "https://a.example/"}, {"b", "https://b.example/"}}},
        {"no-tab", "the whole line", {{"the whole line", ""}}},
        {"more-fields", "a\thttps://a.example/\tignored", {{"a", "https://a.example/"}}},
        {"blanks-kept", " a \t https://a.example/ ", {{" a ", " https://a.example/ "}}},
        {"empty-line", "\r\n", {{"", ""}}},
        {"no-web-address", "run me\t/usr/bin/xterm", {{"run me", "/usr/bin/xterm"}}},
    };
    // Each list under its case's name.
    std::map<std::string, std::string> bodies;
    for (const auto& c : cases) bodies[std::string("/") + c.name] = c.body;
    LocalHttpsServer server(ServeBodies(bodies));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        Open(server.Url(std::string("/") + c.name));
        WaitForHandOver();
        EXPECT_EQ(MainWindowState(*window).AdList().size(), c.entries.size());
        EXPECT_EQ(MainWindowState(*window).AdIndex(), 0);
        const std::string caption = codepage::Utf16ToCp932(Caption().toStdU16String()).value();
        ASSERT_EQ(c.entries.count(caption), 1u) << caption;
        EXPECT_EQ(MainWindowState(*window).CurrentAdLink(), c.entries.at(caption));
        EXPECT_TRUE(window->Timer1->isActive() || window->Timer2->isActive());
        // Only a web address reaches the desktop, exactly as listed.
        ClickTicker();
        const QString link = QString::fromStdString(c.entries.at(caption));
        EXPECT_EQ(opened, IsOpenableUrl(link) ? QStringList{link} : QStringList{});
        window.reset();
    }
}

TEST_F(MainWindowTickerTest, WithoutAWholeListTheStripShowsTheHeadingAlone) {
    // Every answer but the empty ones carries an entry that would be shown,
    // and its link opened by a click, were it taken.
    const std::string list = Sjis("偽の広告\thttps://evil.example/\r\n");
    const std::string ok = "/affiliate/cm01.txt";
    LocalHttpServer plain(ServeBodies({{ok, list}}));
    LocalHttpsServer server([&](HttpConnection& c) {
        if (c.path == "/empty") {
            c.Send(HttpResponse("200 OK", ""));
        } else if (c.path == "/nul") {
            c.Send(HttpResponse("200 OK", std::string("\0a\tb", 4)));
        } else if (c.path == "/missing") {
            c.Send(HttpResponse("404 Not Found", list));
        } else if (c.path == "/to-http") {
            c.Send("HTTP/1.1 302 Found\r\nLocation: " + plain.Url(ok) +
                   "\r\nContent-Length: 0\r\n\r\n");
        } else if (c.path == "/cut") {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + list);
        }
    });
    const std::string urls[] = {
        server.Url("/empty"), server.Url("/nul"), server.Url("/missing"),   server.Url("/to-http"),
        server.Url("/cut"),   plain.Url(ok),      test::DeadLoopbackUrl(ok)};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        Open(url);
        WaitForHandOver();
        EXPECT_TRUE(MainWindowState(*window).AdList().empty());
        EXPECT_EQ(MainWindowState(*window).AdIndex(), -1);
        EXPECT_FALSE(window->Timer1->isActive());
        EXPECT_FALSE(window->Timer2->isActive());
        EXPECT_GE(window->lblCm->x(), window->width());
        EXPECT_EQ(window->Label5->text(), QStringLiteral("【広告】"));
        ClickTicker();
        EXPECT_TRUE(opened.isEmpty());
        window.reset();
    }
    // Neither the http address nor the redirect to it reached the plain server.
    EXPECT_EQ(plain.Accepted(), 0);
    EXPECT_EQ(server.Paths(),
              (std::vector<std::string>{"/empty", "/nul", "/missing", "/to-http", "/cut"}));
}

TEST_F(MainWindowTickerTest, SingleEntryStaysAtRestThroughTheRotation) {
    LocalHttpsServer server(ServeBodies({{"/one", "only\thttps://only.example/"}}));
    Open(server.Url("/one"));
    WaitForHandOver();
    WaitForRest();
    window->Timer2Timer(window->Timer2);
    EXPECT_EQ(Caption(), QStringLiteral("only"));
    EXPECT_EQ(MainWindowState(*window).AdIndex(), 0);
    EXPECT_EQ(window->lblCm->x(), kRestX);
    EXPECT_TRUE(window->Timer1->isActive());
    window->Timer1Timer(window->Timer1);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_TRUE(window->Timer2->isActive());
    EXPECT_EQ(window->lblCm->x(), kRestX);
}

TEST_F(MainWindowTickerTest, HomePageLinkAsksBeforeOpening) {
    Open(test::DeadLoopbackUrl("/affiliate/cm01.txt"));
    EXPECT_EQ(window->LinkLabel1->text(), QStringLiteral("RIVOソフト ホームページへ..."));
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        answer = yes;
        opened.clear();
        questions.clear();
        QTest::mouseClick(window->LinkLabel1, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_EQ(questions, QStringList{QStringLiteral(
                                 "Kolvara  Ver0.11|RIVOソフト ホームページを表示しますか？")});
        EXPECT_EQ(opened, yes ? QStringList{QUrl(QString::fromUtf8(build::kHomeUrl)).toString()}
                              : QStringList{});
    }
    // A right click is no click.
    questions.clear();
    QTest::mouseClick(window->LinkLabel1, Qt::RightButton, {}, QPoint(2, 2));
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(MainWindowTickerTest, LinkLabelsAreSetUpAsTheWindowNeedsThem) {
    Open(test::DeadLoopbackUrl("/affiliate/cm01.txt"));
    const struct {
        const char* name;
        TLinkLabel* label;
        QColor hot;
    } labels[] = {
        {"lblCm", window->lblCm, QColor(255, 0, 0)},
        {"LinkLabel1", window->LinkLabel1, QColor(0, 0, 255)},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(l.label->HotColor(), l.hot);
        EXPECT_EQ(l.label->PushedColor(), QColor(255, 0, 0));
        EXPECT_TRUE(l.label->HotTrack());
        EXPECT_FALSE(l.label->Executable());
        EXPECT_FALSE(l.label->Enabled());
        EXPECT_TRUE(l.label->isEnabled());
    }
    EXPECT_EQ(window->lblCm->FontColor(), QColor(0, 0, 255));
    EXPECT_EQ(window->LinkLabel1->FontColor(), window->palette().color(QPalette::WindowText));
}

// A server that never answers the list download: a plain one leaves it inside
// its TLS handshake ("handshake"), a TLS one lets it send its request and
// wait for the answer ("answer").
std::unique_ptr<LocalHttpServer> NeverAnsweringServer(const std::string& stage,
                                                      std::atomic<bool>& hungUp,
                                                      std::chrono::seconds lifetime) {
    if (stage == "answer") {
        return std::make_unique<LocalHttpsServer>(test::NeverAnswer(hungUp), lifetime);
    }
    return std::make_unique<LocalHttpServer>(test::NeverAnswer(hungUp), lifetime);
}

TEST_F(MainWindowTickerTest, WindowGoneBeforeTheListArrivesEndsItsDownload) {
    // The server never answers. Destroying the window ends the download and
    // waits for its worker, promptly; nobody is called back.
    for (const char* stage : {"handshake", "answer"}) {
        SCOPED_TRACE(stage);
        std::atomic<bool> hungUp{false};
        const std::unique_ptr<LocalHttpServer> server =
            NeverAnsweringServer(stage, hungUp, std::chrono::seconds(30));
        Open(server->Url("/affiliate/cm01.txt", "https"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->ReceivedBytes() > 0; }, 10000));
        const QPointer<TGetHtmlThread> thread = MainWindowState(*window).FetchThread();
        ASSERT_TRUE(thread);
        // The download waits for nothing but the network and its own two-minute
        // time-out: only ending it can close the connection before the server
        // gives up after 30 s.
        window.reset();
        EXPECT_TRUE(thread.isNull());
        EXPECT_TRUE(DownloadEnded(thread));
        // The connection was closed by the client, not by the server's end.
        EXPECT_TRUE(QTest::qWaitFor([&] { return hungUp.load(); }, 5000));
    }
    EXPECT_TRUE(opened.isEmpty());
}

// How the program ends while its list download waits for a server that never
// answers, as a user or the desktop ends it.
enum class Ending { CloseWindow, Terminate, DisplayLost };

const char* const kEndingNames[] = {"close", "term", "exit"};

// Read by the exit check below, which runs after the test's frame is gone
// (the server too: exit() leaves it in place).
std::atomic<bool> exitHungUp{false};
const LocalHttpServer* exitServer = nullptr;
// The window's list download; stopped at exit, never freed.
QPointer<TGetHtmlThread> exitDownload;

// Runs as the process exits: after the download threads' own exit handler,
// which is registered with the first download thread (this one is registered
// before it), and before libcurl's TLS library cleans up, which was set up
// in main(). Waits for the server to see the client hang up: should the
// download go on, the server gives up after a minute and this waits for ever,
// which the parent test's limit on the child catches. Then waits for the
// server to be done with the connection, so that its TLS state is gone before
// the TLS library cleans up.
void CheckDownloadEndedAtExit() {
    exitHungUp.wait(false);
    if (exitServer) exitServer->WaitUntilClosed(1);
    std::printf("exit check: running=%d hungup=%d\n", DownloadEnded(exitDownload) ? 0 : 1,
                exitHungUp ? 1 : 0);
    std::fflush(stdout);
}

// Run in a child process by the test below, which names the way to end and
// the stage the download waits in (see NeverAnsweringServer) in the environment.
TEST(TickerQuitChild, EndWhileTheListDownloads) {
    const QByteArray way = qgetenv("KOLVARA_QUIT_WAY");
    const std::string stage = qgetenv("KOLVARA_QUIT_STAGE").toStdString();
    if (way.isEmpty()) {
        GTEST_SKIP() << "runs as a child of TickerQuit.EndingWhileTheListDownloadsJoinsTheWorker";
    }
    const Ending ending = way == "term"   ? Ending::Terminate
                          : way == "exit" ? Ending::DisplayLost
                                          : Ending::CloseWindow;
    if (ending == Ending::DisplayLost) std::atexit(CheckDownloadEndedAtExit);
    QuitOnTerminationSignals();
    const std::unique_ptr<LocalHttpServer> server =
        NeverAnsweringServer(stage, exitHungUp, std::chrono::seconds(60));
    exitServer = server.get();
    test::FakeDesktop desktop;
    desktop.adListUrl = server->Url("/affiliate/cm01.txt", "https");
    desktop.adListCaFile = test::LoopbackCertificate().CaFile();
    auto window = std::make_unique<TfrmMain>();
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->ReceivedBytes() > 0; }, 10000));
    const QPointer<TGetHtmlThread> thread = MainWindowState(*window).FetchThread();
    ASSERT_TRUE(thread);
    exitDownload = thread;
    QTimer::singleShot(0, window.get(), [&] {
        switch (ending) {
            case Ending::CloseWindow: window->close(); break;
            case Ending::Terminate: ::kill(::getpid(), SIGTERM); break;
            case Ending::DisplayLost:
                // What the window system's plugin does when its display is gone.
                std::exit(1);
        }
    });
    EXPECT_EQ(QApplication::exec(), 0);
    // By the time the loop has ended, the download was ended and its worker
    // waited for and freed.
    EXPECT_TRUE(thread.isNull());
    EXPECT_TRUE(DownloadEnded(thread));
    EXPECT_TRUE(QTest::qWaitFor([&] { return exitHungUp.load(); }, 5000));
    EXPECT_EQ(MainWindowState(*window).AdIndex(), -1);
    window.reset();
}

TEST(TickerQuit, EndingWhileTheListDownloadsJoinsTheWorker) {
    for (const Ending ending : {Ending::CloseWindow, Ending::Terminate, Ending::DisplayLost}) {
        for (const char* stage : {"handshake", "answer"}) {
            const char* way = kEndingNames[static_cast<int>(ending)];
            SCOPED_TRACE(std::string(way) + " " + stage);
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KOLVARA_QUIT_WAY"), QString::fromLatin1(way));
            env.insert(QStringLiteral("KOLVARA_QUIT_STAGE"), QString::fromLatin1(stage));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            child.setProcessEnvironment(env);
            child.start(
                QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TickerQuitChild.EndWhileTheListDownloads")});
            ASSERT_TRUE(child.waitForStarted(10000));
            // Far below the minutes the download would otherwise take to give up,
            // and than the minute its server waits for it.
            const bool finished = child.waitForFinished(40000);
            if (!finished) child.kill();
            ASSERT_TRUE(finished);
            const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
            const QString err = QString::fromLocal8Bit(child.readAllStandardError());
            const std::string log = out.toStdString() + err.toStdString();
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log;
            EXPECT_FALSE(err.contains(QStringLiteral("QThread"))) << log;
            if (ending == Ending::DisplayLost) {
                EXPECT_EQ(child.exitCode(), 1) << log;
                // The download had ended and its connection was closed when
                // the process exited.
                EXPECT_TRUE(out.contains(QStringLiteral("exit check: running=0 hungup=1"))) << log;
            } else {
                EXPECT_EQ(child.exitCode(), 0) << log;
                EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << log;
            }
        }
    }
}

}  // namespace
}  // namespace kolvara
