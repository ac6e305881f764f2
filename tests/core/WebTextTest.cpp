#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "ads/EucJp.h"
#include "ads/StringList.h"
#include "ads/WebText.h"
#include "common/CodePage.h"
#include "support/LocalHttpServer.h"

namespace kolvara {
namespace {

using namespace std::string_literals;

using test::Hex;

// ---------------------------------------------------------------------------
// Loopback HTTP server

using test::HttpConnection;
using test::HttpResponse;
using test::LocalHttpServer;
using test::LocalHttpsServer;
using test::ServeBodies;
using Ending = HttpConnection::Ending;

// Options that trust the local https servers' certificate.
FetchOptions Trusting(FetchOptions options = {}) {
    options.caFile = test::LoopbackCertificate().CaFile();
    return options;
}

// The same seed gives the same bytes on every run, so a failure can be repeated.
std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& ch : s) ch = static_cast<char>(gen() & 0xFF);
    return s;
}

// ---------------------------------------------------------------------------
// Fetch

TEST(FetchUrlText, NormalisesLinesOfTheBody) {
    const struct {
        std::string body, text;
    } cases[] = {
        {"a\tb\r\nc", "a\tb\r\nc\r\n"},
        {"one\ntwo\n", "one\r\ntwo\r\n"},
        {"one\rtwo\r", "one\r\ntwo\r\n"},
        {"x\r\r\ny", "x\r\n\r\ny\r\n"},
        {"\n\nlast", "\r\n\r\nlast\r\n"},
        {"no tab here", "no tab here\r\n"},
        {"ab\0cd"s, "ab\r\n"},
        {"\0cd"s, ""},
        {"\xA4\xA2\t\x8E\xB1", "\xA4\xA2\t\x8E\xB1\r\n"},  // taken as received
    };
    // One path per case: /a, /b, ...
    std::map<std::string, std::string> bodies;
    for (size_t i = 0; i < std::size(cases); ++i)
        bodies[std::string{'/', char('a' + i)}] = cases[i].body;
    LocalHttpsServer server(ServeBodies(bodies));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(Hex(cases[i].body));
        EXPECT_EQ(Hex(FetchUrlText(server.Url(std::string{'/', char('a' + i)}), false, Trusting())),
                  Hex(cases[i].text));
    }
}

TEST(FetchUrlText, ConvertsEucJpUnlessThePageDeclaresShiftJis) {
    const std::string declared = "<meta charset=Shift_JIS>\n\xA4\xA2";
    const std::string lowercase = "<meta charset=shift_jis>\n\xA4\xA2";
    LocalHttpsServer server(ServeBodies({{"/declared", declared}, {"/lower", lowercase}}));
    EXPECT_EQ(FetchUrlText(server.Url("/declared"), true, Trusting()),
              "<meta charset=Shift_JIS>\r\n\xA4\xA2\r\n");
    EXPECT_EQ(FetchUrlText(server.Url("/lower"), true, Trusting()),
              "<meta charset=shift_jis>\r\n\x82\xA0\r\n");
    EXPECT_EQ(FetchUrlText(server.Url("/lower"), false, Trusting()),
              "<meta charset=shift_jis>\r\n\xA4\xA2\r\n");
}

TEST(FetchUrlText, KeepsAHundredThousandEntriesInOrder) {
    // Short entries, so that the list stays below the body limit.
    std::string body, expected;
    for (int i = 0; i < 100000; ++i) {
        const std::string line = std::to_string(i) + (i % 10 == 0 ? "\tL" : "");
        body += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
        expected += line + "\r\n";
    }
    ASSERT_LT(body.size(), kMaxBodyBytes);
    LocalHttpsServer server(ServeBodies({{"/list", body}}));
    EXPECT_TRUE(FetchUrlText(server.Url("/list"), false, Trusting()) == expected);
}

TEST(FetchUrlText, BinaryGarbageComesBackWithOnlyCrLfBreaks) {
    std::string body = RandomBytes(50000, 7);
    for (char& ch : body) {
        if (ch == '\0') ch = '\x01';  // a NUL would end the text early
    }
    LocalHttpsServer server(ServeBodies({{"/bin", body}}));
    const std::string text = FetchUrlText(server.Url("/bin"), false, Trusting());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Every break is CR LF, and the bytes between breaks are the body's.
    std::string bodyWithoutBreaks, textWithoutBreaks;
    for (char ch : body) {
        if (ch != '\r' && ch != '\n') bodyWithoutBreaks += ch;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            ASSERT_LT(i + 1, text.size());
            ASSERT_EQ(text[i + 1], '\n') << "lone CR at " << i;
            ++i;
        } else {
            ASSERT_NE(text[i], '\n') << "lone LF at " << i;
            textWithoutBreaks += text[i];
        }
    }
    EXPECT_TRUE(textWithoutBreaks == bodyWithoutBreaks);
}

TEST(FetchUrlToStream, DeliversTheBodyByteExact) {
    const std::string body = RandomBytes(70000, 11);  // NULs, CRs and LFs included
    LocalHttpsServer server(ServeBodies({{"/bin", body}}));
    std::string stream = "kept";
    EXPECT_TRUE(FetchUrlToStream(server.Url("/bin"), stream, Trusting()));
    EXPECT_TRUE(stream == "kept" + body);
}

TEST(FetchUrlChunks, ChunksAreAtMost1024Bytes) {
    const std::string body = RandomBytes(100000, 3);
    LocalHttpsServer server(ServeBodies({{"/bin", body}}));
    std::string joined;
    size_t largest = 0;
    EXPECT_TRUE(FetchUrlChunks(
        server.Url("/bin"),
        [&](std::string_view chunk) {
            largest = std::max(largest, chunk.size());
            joined.append(chunk);
        },
        Trusting()));
    EXPECT_LE(largest, 1024u);
    EXPECT_GT(largest, 0u);
    EXPECT_TRUE(joined == body);
}

TEST(FetchUrlToStream, BodyPastTheLimitCountsAsNoList) {
    const std::string atLimit(kMaxBodyBytes, 'a');
    const std::string overLimit(kMaxBodyBytes + 1, 'b');
    const std::string twoMiB(2 * kMaxBodyBytes, 'c');
    LocalHttpsServer server(
        ServeBodies({{"/limit", atLimit}, {"/over", overLimit}, {"/big", twoMiB}}));

    std::string stream;
    EXPECT_TRUE(FetchUrlToStream(server.Url("/limit"), stream, Trusting()));
    EXPECT_EQ(stream.size(), kMaxBodyBytes);

    for (const char* path : {"/over", "/big"}) {
        SCOPED_TRACE(path);
        stream = "before";
        EXPECT_FALSE(FetchUrlToStream(server.Url(path), stream, Trusting()));
        EXPECT_EQ(stream, "before");
        EXPECT_EQ(FetchUrlText(server.Url(path), false, Trusting()), "");
    }
    // A smaller limit applies the same way.
    FetchOptions small = Trusting();
    small.maxBodyBytes = 1000;
    stream.clear();
    EXPECT_TRUE(FetchUrlToStream(server.Url("/limit"), stream, Trusting()));
    EXPECT_FALSE(FetchUrlToStream(server.Url("/limit"), stream, small));
    EXPECT_EQ(stream.size(), kMaxBodyBytes);
}

TEST(FetchUrlToStream, SinkFailurePassesOnAfterTheTransferEnds) {
    LocalHttpsServer server(ServeBodies({{"/a", std::string(5000, 'a')}}));
    int calls = 0;
    EXPECT_THROW(FetchUrlChunks(
                     server.Url("/a"),
                     [&](std::string_view) {
                         ++calls;
                         throw std::bad_alloc();
                     },
                     Trusting()),
                 std::bad_alloc);
    EXPECT_EQ(calls, 1);
    // The handle was released cleanly: the next fetch works.
    EXPECT_EQ(FetchUrlText(server.Url("/a"), false, Trusting()), std::string(5000, 'a') + "\r\n");
}

// Answers every request with response, then ends the connection as ending says.
LocalHttpServer::Handler Answer(std::string response, Ending ending = Ending::Close) {
    return [response = std::move(response), ending](HttpConnection& c) {
        c.Send(response);
        c.ending = ending;
    };
}

TEST(FetchUrlToStream, OnlyAComplete200CountsAsTheList) {
    // Every response carries a list that would otherwise be taken.
    const std::string list = "a\thttps://a.example/\n";
    const std::string promised = "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + list;
    const std::string chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n15\r\n" + list + "\r\n";
    const std::string unsized = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + list;
    const struct {
        const char* name;
        std::string response;
        Ending ending;
        bool taken;
    } cases[] = {
        {"200", HttpResponse("200 OK", list), Ending::Close, true},
        {"200 chunked", chunked + "0\r\n\r\n", Ending::Close, true},
        // Without a length only the end of the connection ends the body, and
        // a cut looks the same: libcurl takes a missing closing alert for an end.
        {"200 without length", unsized, Ending::Close, false},
        {"200 without length, cut", unsized, Ending::Drop, false},
        {"201", HttpResponse("201 Created", list), Ending::Close, false},
        {"203", HttpResponse("203 Non-Authoritative Information", list), Ending::Close, false},
        {"206", HttpResponse("206 Partial Content", list), Ending::Close, false},
        {"300 without a place", HttpResponse("300 Multiple Choices", list), Ending::Close, false},
        // 404 and a reset: see the tests below.
        {"500", HttpResponse("500 Internal Server Error", list), Ending::Close, false},
        // Fewer bytes than Content-Length: closed, cut.
        {"short, closed", promised, Ending::Close, false},
        {"short, cut", promised, Ending::Drop, false},
        {"chunked without its last chunk", chunked, Ending::Close, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpsServer server(Answer(c.response, c.ending));
        std::string stream = "kept:";
        EXPECT_EQ(FetchUrlToStream(server.Url("/list"), stream, Trusting()), c.taken);
        EXPECT_EQ(stream, c.taken ? "kept:" + list : "kept:");
        EXPECT_EQ(FetchUrlText(server.Url("/list"), false, Trusting()),
                  c.taken ? "a\thttps://a.example/\r\n" : "");
        EXPECT_EQ(server.Paths().size(), 2u);
    }
}

TEST(FetchUrlToStream, ErrorStatusBodyIsNoList) {
    LocalHttpsServer server(Answer(HttpResponse("404 Not Found", "missing\tlink\n")));
    std::string stream;
    EXPECT_FALSE(FetchUrlToStream(server.Url("/nothing"), stream, Trusting()));
    EXPECT_EQ(stream, "");
    EXPECT_EQ(FetchUrlText(server.Url("/nothing"), false, Trusting()), "");
    EXPECT_EQ(server.Paths().size(), 2u);
}

TEST(FetchUrlToStream, ConnectionResetHalfWayKeepsNothing) {
    const std::string body = RandomBytes(10000, 5);
    LocalHttpsServer server([&body](HttpConnection& c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n");
        c.Send(std::string_view(body).substr(0, 3000));
        c.ending = Ending::Reset;
    });
    std::string stream = "kept";
    EXPECT_FALSE(FetchUrlToStream(server.Url("/reset"), stream, Trusting()));
    EXPECT_EQ(stream, "kept");
    EXPECT_EQ(server.Paths().size(), 1u);
}

TEST(FetchUrlToStream, EmptyBodyIsAFailure) {
    LocalHttpsServer server(Answer(HttpResponse("200 OK", "")));
    std::string stream;
    EXPECT_FALSE(FetchUrlToStream(server.Url("/empty"), stream, Trusting()));
    EXPECT_EQ(stream, "");
    EXPECT_EQ(FetchUrlText(server.Url("/empty"), false, Trusting()), "");
    EXPECT_EQ(server.Paths().size(), 2u);
}

TEST(FetchUrlToStream, RefusedConnectionIsAFailure) {
    const std::string url = test::DeadLoopbackUrl("/");
    std::string stream;
    EXPECT_FALSE(FetchUrlToStream(url, stream, Trusting()));
    EXPECT_EQ(FetchUrlText(url, false, Trusting()), "");
    EXPECT_EQ(stream, "");
}

TEST(FetchUrlToStream, UnusableUrlIsAFailure) {
    std::string stream;
    for (const char* url : {"", "not a url", "file:///etc/hostname", "https://"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(FetchUrlToStream(url, stream, Trusting()));
    }
    EXPECT_EQ(stream, "");
}

TEST(FetchUrlToStream, NoSchemeButHttpsIsSpoken) {
    // A plain server with a list: nothing may even connect to it.
    LocalHttpServer plain(ServeBodies({{"/list", "a\thttps://a.example/\n"}}));
    const std::string hostPort = "127.0.0.1:" + std::to_string(plain.Port());
    for (const std::string& url :
         {"http://" + hostPort + "/list", "HTTP://" + hostPort + "/list",
          "ftp://" + hostPort + "/list", hostPort + "/list", "gopher://" + hostPort + "/list"}) {
        SCOPED_TRACE(url);
        std::string stream;
        EXPECT_FALSE(FetchUrlToStream(url, stream, Trusting()));
        EXPECT_EQ(stream, "");
        EXPECT_EQ(FetchUrlText(url, false, Trusting()), "");
    }
    EXPECT_EQ(plain.Accepted(), 0);
}

TEST(FetchUrlToStream, RedirectsAreFollowedOnHttpsOnly) {
    const std::string list = "a\thttps://a.example/\n";
    LocalHttpServer plain(ServeBodies({{"/list", list}}));
    LocalHttpsServer other(ServeBodies({{"/list", list}}));
    const std::string hostPort = "127.0.0.1:" + std::to_string(plain.Port());
    const struct {
        std::string location;
        bool taken;
    } cases[] = {
        {other.Url("/list"), true},
        {"http://" + hostPort + "/list", false},
        {"ftp://" + hostPort + "/list", false},
        {"file:///etc/hostname", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        LocalHttpsServer server(Answer("HTTP/1.1 302 Found\r\nLocation: " + c.location +
                                       "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved"));
        std::string stream;
        EXPECT_EQ(FetchUrlToStream(server.Url("/old"), stream, Trusting()), c.taken);
        EXPECT_EQ(stream, c.taken ? list : "");
        EXPECT_EQ(server.Paths(), std::vector<std::string>{"/old"});
    }
    EXPECT_EQ(plain.Accepted(), 0);
    EXPECT_EQ(other.Paths(), std::vector<std::string>{"/list"});
}

TEST(FetchUrlToStream, ServerMustProveItsName) {
    const std::string list = "a\thttps://a.example/\n";
    const struct {
        const char* name;
        const test::TestCertificate& presented;
        std::string trusted;  // caFile; empty: the system's store
        bool taken;
    } cases[] = {
        {"trusted, for 127.0.0.1", test::LoopbackCertificate(),
         test::LoopbackCertificate().CaFile(), true},
        {"not trusted", test::LoopbackCertificate(), "", false},
        {"trusted, for another name", test::OtherNameCertificate(),
         test::OtherNameCertificate().CaFile(), false},
        {"another one trusted", test::LoopbackCertificate(), test::OtherNameCertificate().CaFile(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpsServer server(ServeBodies({{"/list", list}}), std::chrono::seconds(30),
                                c.presented);
        FetchOptions options;
        options.caFile = c.trusted;
        std::string stream;
        EXPECT_EQ(FetchUrlToStream(server.Url("/list"), stream, options), c.taken);
        EXPECT_EQ(stream, c.taken ? list : "");
        // A refused certificate ends the connection before any request.
        ASSERT_TRUE(server.WaitUntilClosed(1));
        EXPECT_EQ(server.ReceivedBytes() > 0, c.taken);
    }
}

// Sends head, then holds the connection without a word until the client hangs
// up. hungUp tells whether the client gave up before the server's own time ran
// out; it is final once the server is destroyed.
LocalHttpServer::Handler Stall(std::string head, std::atomic<bool>& hungUp,
                               std::atomic<bool>* answering = nullptr) {
    return [head = std::move(head), &hungUp, answering](HttpConnection& c) {
        if (answering) *answering = true;
        c.Send(head);
        hungUp = c.WaitForHangUp();
    };
}

TEST(FetchUrlToStream, StalledServerEndsAtTheTimeout) {
    FetchOptions options = Trusting();
    options.totalTimeoutMs = 500;
    // What arrived before the stall is not taken either.
    for (const std::string head :
         {"", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes"}) {
        SCOPED_TRACE(head);
        std::atomic<bool> hungUp{false};
        std::string stream;
        {
            LocalHttpsServer server(Stall(head, hungUp), std::chrono::seconds(10));
            EXPECT_FALSE(FetchUrlToStream(server.Url("/stall"), stream, options));
            EXPECT_EQ(server.Paths(), std::vector<std::string>{"/stall"});
        }
        EXPECT_TRUE(hungUp);
        EXPECT_EQ(stream, "");
    }
}

TEST(FetchUrlToStream, AbortEndsARunningFetchAtOnce) {
    // The server holds every connection without a word: a plain server leaves
    // the fetch inside its TLS handshake; a TLS server takes its request and
    // sends part of a head, or a head and the first bytes of a body. Another
    // thread aborts the fetch once it is about to wait with no timer of
    // libcurl's due for a long while (its next is the 30-second connection
    // time-out), and over TLS only once what the server sends has come:
    // only the abort's wake-up can then end the wait before the server hangs
    // up after 15 s, so the server must see the client hang up first.
    const struct {
        const char* name;
        bool tls;
        std::string head;
    } cases[] = {
        {"handshake", false, ""},
        {"part of the head", true, "HTTP/1.1 200 OK\r\n"},
        {"part of the body", true, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetchAbort abort;
        FetchOptions options = Trusting();
        options.abort = &abort;
        std::atomic<bool> hungUp{false};
        // Set before the server sends: the client's next wait comes after it.
        std::atomic<bool> answering{false};
        std::atomic<bool> longWait{false};
        options.beforeWait = [&](long nextTimerMs) {
            const bool due = nextTimerMs < 0 || nextTimerMs > 10'000;
            if (due && (!c.tls || answering) && !longWait.exchange(true)) longWait.notify_all();
        };
        int calls = 0;
        {
            std::unique_ptr<LocalHttpServer> server =
                c.tls ? std::make_unique<LocalHttpsServer>(Stall(c.head, hungUp, &answering),
                                                           std::chrono::seconds(15))
                      : std::make_unique<LocalHttpServer>(Stall(c.head, hungUp),
                                                          std::chrono::seconds(15));
            std::thread aborter([&] {
                longWait.wait(false);
                abort.Abort();
            });
            EXPECT_FALSE(FetchUrlChunks(
                server->Url("/stall", "https"), [&](std::string_view) { ++calls; }, options));
            // A fetch that ended by itself leaves the aborter nothing to wait for.
            if (!longWait.exchange(true)) {
                longWait.notify_all();
                ADD_FAILURE() << "the fetch ended without the abort";
            }
            aborter.join();
            EXPECT_EQ(server->Accepted(), 1);
        }
        EXPECT_TRUE(hungUp) << "the fetch went on until the server gave up";
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(abort.Aborted());
    }
}

TEST(FetchUrlToStream, AbortSetBeforehandFetchesNothing) {
    FetchAbort abort;
    abort.Abort();
    FetchOptions options = Trusting();
    options.abort = &abort;
    LocalHttpsServer server(ServeBodies({{"/a", "a"}}));
    std::string stream;
    EXPECT_FALSE(FetchUrlToStream(server.Url("/a"), stream, options));
    EXPECT_EQ(FetchUrlText(server.Url("/a"), false, options), "");
    EXPECT_EQ(server.Accepted(), 0);
}

TEST(FetchUrlToStream, AbortOfAnotherFetchLeavesThisOneAlone) {
    // Every abort wakes all running fetches; only the aborted one may end. The
    // server answers only once the other fetch's abort has come, while this
    // fetch waits for it.
    std::atomic<bool> otherAborted{false};
    LocalHttpsServer server([&otherAborted](HttpConnection& c) {
        otherAborted.wait(false);
        c.Send(HttpResponse("200 OK", "late\n"));
    });
    FetchAbort other;
    std::thread aborter([&] {
        server.WaitForRequest();
        other.Abort();
        otherAborted = true;
        otherAborted.notify_all();
    });
    EXPECT_EQ(FetchUrlText(server.Url("/late"), false, Trusting()), "late\r\n");
    aborter.join();
}

TEST(FetchUrlToStream, FollowsRedirects) {
    LocalHttpsServer server([](HttpConnection& c) {
        if (c.path == "/old") {
            c.Send(
                "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 5\r\n"
                "Connection: close\r\n\r\nmoved");
        } else {
            c.Send(HttpResponse("200 OK", "a\tb\n"));
        }
    });
    EXPECT_EQ(FetchUrlText(server.Url("/old"), false, Trusting()), "a\tb\r\n");
    EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/old", "/new"}));
}

}  // namespace
}  // namespace kolvara
