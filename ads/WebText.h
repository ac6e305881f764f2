#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <string_view>

namespace kolvara {

// The advertisement list is a few kilobytes; a body beyond this is taken for a
// misconfigured or hostile server.
inline constexpr size_t kMaxBodyBytes = size_t{1} << 20;

// Thrown when a body exceeds FetchOptions::maxBodyBytes. It is a std::bad_alloc
// so that callers handle it exactly like running out of memory.
class BodyTooLarge : public std::bad_alloc {
  public:
    const char* what() const noexcept override { return "body too large"; }
};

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
    // Called on the fetching thread right before each wait for the network,
    // with the milliseconds until libcurl's next timer (-1: none); lets a test
    // act once the fetch is in a wait that only the network, that timer or a
    // wake-up ends.
    std::function<void(long nextTimerMs)> beforeWait;
};

// Receives the body in pieces of at most 1024 bytes, in order.
using ChunkSink = std::function<void(std::string_view chunk)>;

// GETs url (bytes handed over unchanged) and passes the body to sink. Returns
// true when at least one body byte arrived. The HTTP status is not examined: an
// error page is a body like any other. A transfer that fails or times out after
// some bytes keeps them and still gives true. Redirects are followed, since the
// original facility follows them when no flag says otherwise. An abort gives
// false. Throws BodyTooLarge past maxBodyBytes; an exception of sink passes on.
// Every handle is released on every path.
bool FetchUrlChunks(const std::string& url, const ChunkSink& sink,
                    const FetchOptions& options = {});

// FetchUrlChunks appending into stream. When it throws, stream is left as it
// was before the call.
bool FetchUrlToStream(const std::string& url, std::string& stream,
                      const FetchOptions& options = {});

// The body as lines each ending in CR LF, or the empty string when the fetch
// failed or the body was empty. Lines end at CR LF, LF or CR; a NUL ends the
// text. With convert, the text is taken for EUC-JP and turned into Shift_JIS,
// unless it contains "charset=Shift_JIS".
std::string FetchUrlText(const std::string& url, bool convert, const FetchOptions& options = {});

}  // namespace kolvara
