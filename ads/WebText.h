#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kolvara {

// The advertisement list is a few kilobytes; a body beyond this is taken for a
// misconfigured or hostile server, and the list for absent.
inline constexpr size_t kMaxBodyBytes = size_t{1} << 20;

// Sets up libcurl (and with it the TLS library) for the whole process. Call it
// once from main(), before any other thread exists; a fetch before it fails.
// When the process exits, whichever way, every fetch still running is ended
// and waited for (two seconds at most) before the TLS library cleans up.
// Returns false when libcurl cannot be set up; fetches then fail.
bool InitWebText();

// Ends a running fetch from another thread, at once: also while it connects,
// resolves or shakes hands, and while the server sends nothing. A fetch busy
// computing (loading the certificate store) stops when that step is done. The
// fetch gives false. One object may serve several fetches; once set it stays set.
class FetchAbort {
  public:
    void Abort();
    bool Aborted() const { return aborted_.load(); }

  private:
    std::atomic<bool> aborted_{false};
};

struct FetchOptions {
    const FetchAbort* abort = nullptr;
    // The program sets no time-outs of its own beyond these two, which only keep
    // a dead or stalled server from holding the download thread forever:
    // 30 s is ample for a TCP and TLS handshake; 120 s is ample for 1 MiB on
    // the slowest plausible link.
    long connectTimeoutMs = 30'000;
    long totalTimeoutMs = 120'000;
    size_t maxBodyBytes = kMaxBodyBytes;
    // A PEM file of the certificates a server is checked against instead of
    // the system's store. The program leaves it empty; tests trust the
    // certificate of their own local server with it.
    std::string caFile;
    // Called on the fetching thread right before each wait for the network,
    // with the milliseconds until libcurl's next timer (-1: none); lets a test
    // act once the fetch is in a wait that only the network, that timer or a
    // wake-up ends.
    std::function<void(long nextTimerMs)> beforeWait;
};

// Receives the body in pieces of at most 1024 bytes, in order.
using ChunkSink = std::function<void(std::string_view chunk)>;

// GETs url (bytes handed over unchanged) over https, and hands the body to
// sink only once all of it has arrived intact. It counts only when:
//   - the URL and every redirect are https (nothing else is ever spoken, so a
//     URL of any other scheme fetches nothing and makes no connection), and
//     the server's certificate is valid for its name;
//   - the final status is 200;
//   - the response marks where its body ends (Content-Length, chunked
//     framing, or HTTP/2 and later), and the transfer reached that end: a
//     connection cut, reset or timed out before it does not count, and a body
//     that only the end of its connection ends never does;
//   - the body has at least one byte and at most maxBodyBytes.
// Then sink receives the whole body in pieces of at most 1024 bytes, in order,
// and the result is true. Otherwise sink is never called and the result is
// false, as it is after an abort. An exception of sink, and running out of
// memory (std::bad_alloc), pass on. Every handle is released on every path.
bool FetchUrlChunks(const std::string& url, const ChunkSink& sink,
                    const FetchOptions& options = {});

// FetchUrlChunks appending into stream. When it gives false or throws, stream
// is left as it was before the call.
bool FetchUrlToStream(const std::string& url, std::string& stream,
                      const FetchOptions& options = {});

// The body as lines each ending in CR LF, or the empty string when
// FetchUrlChunks gives false. Lines end at CR LF, LF or CR; a NUL ends the
// text. With convert, the text is taken for EUC-JP and turned into Shift_JIS,
// unless it contains "charset=Shift_JIS".
std::string FetchUrlText(const std::string& url, bool convert, const FetchOptions& options = {});

}  // namespace kolvara
