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
using test::SendAll;
using test::ServeBodies;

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
    LocalHttpServer server(ServeBodies(bodies));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(Hex(cases[i].body));
        EXPECT_EQ(Hex(FetchUrlText(server.Url(std::string{'/', char('a' + i)}), false)),
                  Hex(cases[i].text));
    }
}

TEST(FetchUrlText, ConvertsEucJpUnlessThePageDeclaresShiftJis) {
    const std::string declared = "<meta charset=Shift_JIS>\n\xA4\xA2";
    const std::string lowercase = "<meta charset=shift_jis>\n\xA4\xA2";
    LocalHttpServer server(ServeBodies({{"/declared", declared}, {"/lower", lowercase}}));
    EXPECT_EQ(FetchUrlText(server.Url("/declared"), true),
              "<meta charset=Shift_JIS>\r\n\xA4\xA2\r\n");
    EXPECT_EQ(FetchUrlText(server.Url("/lower"), true), "<meta charset=shift_jis>\r\n\x82\xA0\r\n");
    EXPECT_EQ(FetchUrlText(server.Url("/lower"), false),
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
    LocalHttpServer server(ServeBodies({{"/list", body}}));
    EXPECT_TRUE(FetchUrlText(server.Url("/list"), false) == expected);
}

TEST(FetchUrlText, BinaryGarbageComesBackWithOnlyCrLfBreaks) {
    std::string body = RandomBytes(50000, 7);
    for (char& ch : body) {
        if (ch == '\0') ch = '\x01';  // a NUL would end the text early
    }
    LocalHttpServer server(ServeBodies({{"/bin", body}}));
    const std::string text = FetchUrlText(server.Url("/bin"), false);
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
    LocalHttpServer server(ServeBodies({{"/bin", body}}));
    std::string stream = "kept";
    EXPECT_TRUE(FetchUrlToStream(server.Url("/bin"), stream));
    EXPECT_TRUE(stream == "kept" + body);
}

TEST(FetchUrlChunks, ChunksAreAtMost1024Bytes) {
    const std::string body = RandomBytes(100000, 3);
    LocalHttpServer server(ServeBodies({{"/bin", body}}));
    std::string joined;
    size_t largest = 0;
    EXPECT_TRUE(FetchUrlChunks(server.Url("/bin"), [&](std::string_view chunk) {
        largest = std::max(largest, chunk.size());
        joined.append(chunk);
    }));
    EXPECT_LE(largest, 1024u);
    EXPECT_GT(largest, 0u);
    EXPECT_TRUE(joined == body);
}

TEST(FetchUrlToStream, BodyLimitIsTreatedLikeMemoryExhaustion) {
    const std::string atLimit(kMaxBodyBytes, 'a');
    const std::string overLimit(kMaxBodyBytes + 1, 'b');
    const std::string twoMiB(2 * kMaxBodyBytes, 'c');
    LocalHttpServer server(
        ServeBodies({{"/limit", atLimit}, {"/over", overLimit}, {"/big", twoMiB}}));

    std::string stream;
    EXPECT_TRUE(FetchUrlToStream(server.Url("/limit"), stream));
    EXPECT_EQ(stream.size(), kMaxBodyBytes);

    for (const char* path : {"/over", "/big"}) {
        SCOPED_TRACE(path);
        stream = "before";
        EXPECT_THROW(FetchUrlToStream(server.Url(path), stream), std::bad_alloc);
        EXPECT_EQ(stream, "before");
        EXPECT_THROW(FetchUrlText(server.Url(path), false), BodyTooLarge);
    }
}

TEST(FetchUrlToStream, SinkFailurePassesOnAfterTheTransferEnds) {
    LocalHttpServer server(ServeBodies({{"/a", std::string(5000, 'a')}}));
    int calls = 0;
    EXPECT_THROW(FetchUrlChunks(server.Url("/a"),
                                [&](std::string_view) {
                                    ++calls;
                                    throw std::bad_alloc();
                                }),
                 std::bad_alloc);
    EXPECT_EQ(calls, 1);
    // The handle was released cleanly: the next fetch works.
    EXPECT_EQ(FetchUrlText(server.Url("/a"), false), std::string(5000, 'a') + "\r\n");
}

TEST(FetchUrlToStream, ErrorStatusBodyCountsLikeAnyOther) {
    LocalHttpServer server(
        [](HttpConnection& c) { SendAll(c.fd, HttpResponse("404 Not Found", "missing\n")); });
    std::string stream;
    EXPECT_TRUE(FetchUrlToStream(server.Url("/nothing"), stream));
    EXPECT_EQ(stream, "missing\n");
    EXPECT_EQ(FetchUrlText(server.Url("/nothing"), false), "missing\r\n");
}

TEST(FetchUrlToStream, EmptyBodyIsAFailure) {
    LocalHttpServer server([](HttpConnection& c) { SendAll(c.fd, HttpResponse("200 OK", "")); });
    std::string stream;
    EXPECT_FALSE(FetchUrlToStream(server.Url("/empty"), stream));
    EXPECT_EQ(stream, "");
    EXPECT_EQ(FetchUrlText(server.Url("/empty"), false), "");
    EXPECT_EQ(server.Paths().size(), 2u);
}

TEST(FetchUrlToStream, RefusedConnectionIsAFailure) {
    // A bound socket that does not listen: the kernel refuses connections to it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    std::string stream;
    EXPECT_FALSE(FetchUrlToStream(url, stream));
    EXPECT_EQ(FetchUrlText(url, false), "");
    ::close(fd);
}

TEST(FetchUrlToStream, UnusableUrlIsAFailure) {
    std::string stream;
    for (const char* url : {"", "not a url", "file:///etc/hostname"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(FetchUrlToStream(url, stream));
    }
    EXPECT_EQ(stream, "");
}

// Sends head, then holds the connection without a word until the client hangs
// up. hungUp tells whether the client gave up before the server's own time ran
// out; it is final once the server is destroyed.
LocalHttpServer::Handler Stall(std::string head, std::atomic<bool>& hungUp,
                               std::function<void()> onRequest = {}) {
    return [head = std::move(head), &hungUp, onRequest = std::move(onRequest)](HttpConnection& c) {
        SendAll(c.fd, head);
        if (onRequest) onRequest();
        hungUp = c.WaitForHangUp();
    };
}

TEST(FetchUrlToStream, StalledServerEndsAtTheTimeout) {
    FetchOptions options;
    options.totalTimeoutMs = 500;
    const struct {
        std::string head;
        bool result;
        std::string stream;
    } cases[] = {
        {"", false, ""},
        // Bytes that arrived before the stall are kept.
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes", true, "first bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        std::atomic<bool> hungUp{false};
        std::string stream;
        {
            LocalHttpServer server(Stall(c.head, hungUp), std::chrono::seconds(10));
            EXPECT_EQ(FetchUrlToStream(server.Url("/stall"), stream, options), c.result);
        }
        EXPECT_TRUE(hungUp);
        EXPECT_EQ(stream, c.stream);
    }
}

TEST(FetchUrlToStream, AbortEndsARunningFetchAtOnce) {
    // The server holds every connection without a word: a plain request waits
    // for its answer, a TLS one inside its handshake, and a body stops after
    // its first bytes. Another thread aborts the fetch once it is about to
    // wait with no timer of libcurl's due for a long while (its next is the
    // two-minute time-out): only the abort's wake-up can then end the wait
    // before the server hangs up after 15 s, so the server must see the
    // client hang up first.
    const struct {
        const char* scheme;
        std::string head;
        std::string received;
    } cases[] = {
        {"http", "", ""},
        {"https", "", ""},
        {"http", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", "partial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " " + c.head);
        FetchAbort abort;
        FetchOptions options;
        options.abort = &abort;
        std::atomic<bool> hungUp{false};
        std::atomic<bool> longWait{false};
        options.beforeWait = [&](long nextTimerMs) {
            if ((nextTimerMs < 0 || nextTimerMs > 10'000) && !longWait.exchange(true))
                longWait.notify_all();
        };
        std::string received;
        {
            LocalHttpServer server(Stall(c.head, hungUp), std::chrono::seconds(15));
            std::thread aborter([&] {
                longWait.wait(false);
                abort.Abort();
            });
            EXPECT_FALSE(FetchUrlChunks(
                server.Url("/stall", c.scheme),
                [&](std::string_view chunk) { received.append(chunk); }, options));
            aborter.join();
            EXPECT_EQ(server.Accepted(), 1);
        }
        EXPECT_TRUE(hungUp) << "the fetch went on until the server gave up";
        EXPECT_EQ(received, c.received);
        EXPECT_TRUE(abort.Aborted());
    }
}

TEST(FetchUrlToStream, AbortSetBeforehandFetchesNothing) {
    FetchAbort abort;
    abort.Abort();
    FetchOptions options;
    options.abort = &abort;
    LocalHttpServer server(ServeBodies({{"/a", "a"}}));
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
    LocalHttpServer server([&otherAborted](HttpConnection& c) {
        otherAborted.wait(false);
        SendAll(c.fd, HttpResponse("200 OK", "late\n"));
    });
    FetchAbort other;
    std::thread aborter([&] {
        server.WaitForRequest();
        other.Abort();
        otherAborted = true;
        otherAborted.notify_all();
    });
    EXPECT_EQ(FetchUrlText(server.Url("/late"), false), "late\r\n");
    aborter.join();
}

TEST(FetchUrlToStream, ConnectionResetHalfWayKeepsWhatArrived) {
    const std::string body = RandomBytes(10000, 5);
    LocalHttpServer server([&body](HttpConnection& c) {
        SendAll(c.fd, "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n");
        SendAll(c.fd, std::string_view(body).substr(0, 3000));
        // Closing with a zero linger time sends RST instead of FIN.
        const linger hard{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    });
    std::string stream;
    EXPECT_TRUE(FetchUrlToStream(server.Url("/reset"), stream));
    EXPECT_TRUE(stream == body.substr(0, 3000));
}

TEST(FetchUrlToStream, FollowsRedirects) {
    LocalHttpServer server([](HttpConnection& c) {
        if (c.path == "/old") {
            SendAll(c.fd,
                    "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 5\r\n"
                    "Connection: close\r\n\r\nmoved");
        } else {
            SendAll(c.fd, HttpResponse("200 OK", "a\tb\n"));
        }
    });
    EXPECT_EQ(FetchUrlText(server.Url("/old"), false), "a\tb\r\n");
    EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/old", "/new"}));
}

}  // namespace
}  // namespace kolvara
