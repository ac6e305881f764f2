#include "ads/WebText.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "ads/EucJp.h"
#include "ads/StringList.h"

namespace kolvara {
namespace {

constexpr size_t kReadBufferBytes = 1024;
// How long the process, as it exits, waits for running fetches to come out of
// libcurl. An ended fetch takes milliseconds, or as long as the step it is
// computing (loading the certificate store is the longest); this only bounds
// a stuck one.
constexpr auto kExitWait = std::chrono::milliseconds(2000);

std::atomic<bool> webTextReady{false};

// OpenSSL's OPENSSL_thread_stop when libcurl runs on OpenSSL; looked up, not
// linked, since nothing else of that library is used here.
using ThreadStateRelease = void (*)();
std::atomic<ThreadStateRelease> releaseTlsThreadState{nullptr};

// The fetches running now, so that an abort or the end of the process can
// wake them out of their wait for the network. Never destroyed: it is used
// while the process exits.
struct Fetches {
    std::mutex mutex;
    std::condition_variable allOut;
    std::vector<CURLM*> waiting;  // multi handles that a wake-up reaches
    int inside = 0;               // fetches between their start and their last libcurl call
    std::atomic<bool> closing{false};

    void WakeAll() {
        const std::lock_guard<std::mutex> lock(mutex);
        for (CURLM* m : waiting) curl_multi_wakeup(m);
    }
};

Fetches& Running() {
    static Fetches* const fetches = new Fetches;
    return *fetches;
}

// Runs before the TLS library's own exit cleanup (atexit handlers run in the
// reverse order of registration, and InitWebText registers this one after
// libcurl set that library up). A fetch still inside it then would use locks
// that the cleanup has freed.
void EndFetchesAtExit() {
    Fetches& f = Running();
    f.closing = true;
    f.WakeAll();
    std::unique_lock<std::mutex> lock(f.mutex);
    f.allOut.wait_for(lock, kExitWait, [&f] { return f.inside == 0; });
}

// One fetch on its own thread, from before its first libcurl call to after its
// last one.
class FetchScope {
  public:
    FetchScope() {
        Fetches& f = Running();
        const std::lock_guard<std::mutex> lock(f.mutex);
        entered_ = !f.closing;
        if (entered_) ++f.inside;
    }
    ~FetchScope() {
        if (!entered_) return;
        Unwatch();
        // The TLS library frees a thread's own state from a hook that runs as
        // the thread exits, and takes the library's global locks there. A
        // download thread may exit just as the process cleans that library
        // up; freeing the state now, while nothing is going away, leaves the
        // hook nothing to do.
        if (const ThreadStateRelease release = releaseTlsThreadState.load()) release();
        Fetches& f = Running();
        const std::lock_guard<std::mutex> lock(f.mutex);
        --f.inside;
        f.allOut.notify_all();
    }
    FetchScope(const FetchScope&) = delete;
    FetchScope& operator=(const FetchScope&) = delete;

    bool Entered() const { return entered_; }
    void Watch(CURLM* multi) {
        const std::lock_guard<std::mutex> lock(Running().mutex);
        Running().waiting.push_back(multi);
        watched_ = multi;
    }
    // Before the multi handle goes: nobody may wake it any more.
    void Unwatch() {
        if (!watched_) return;
        const std::lock_guard<std::mutex> lock(Running().mutex);
        std::vector<CURLM*>& w = Running().waiting;
        w.erase(std::find(w.begin(), w.end(), watched_));
        watched_ = nullptr;
    }

  private:
    bool entered_ = false;
    CURLM* watched_ = nullptr;
};

bool Stopped(const FetchOptions& options) {
    return (options.abort && options.abort->Aborted()) || Running().closing;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

struct Transfer {
    CURL* handle;
    const FetchOptions* options;
    std::string body;
    bool refused = false;  // a status other than 200, or a body past the limit
    std::exception_ptr failure;
};

// Collects the body. A status other than 200 or a body past the limit ends the
// transfer at once. No exception may cross libcurl's C frames: it is parked
// and rethrown after the handle is released.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t total = size * count;
    if (Stopped(*t->options)) return 0;
    long status = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200 || total > t->options->maxBodyBytes - t->body.size()) {
        t->refused = true;
        return 0;
    }
    try {
        t->body.append(data, total);
    } catch (...) {
        t->failure = std::current_exception();
        return 0;
    }
    return total;
}

// Drives the transfer until it ends or is stopped, and gives its result. The
// wait for the network lasts until the network or one of libcurl's own timers
// (its time-outs among them) has something to do, or FetchAbort::Abort and the
// process's exit cut it short by waking it: nothing else ends it, so a stop
// that failed to wake it would show at once.
CURLcode Perform(CURLM* multi, const FetchOptions& options) {
    constexpr int kWaitMs = 24 * 60 * 60 * 1000;  // bounded by libcurl's timers
    for (;;) {
        if (Stopped(options)) return CURLE_ABORTED_BY_CALLBACK;
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
        if (running == 0) break;
        if (options.beforeWait) {
            long nextTimerMs = -1;
            curl_multi_timeout(multi, &nextTimerMs);
            options.beforeWait(nextTimerMs);
        }
        if (curl_multi_poll(multi, nullptr, 0, kWaitMs, nullptr) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
    }
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    return CURLE_FAILED_INIT;
}

// Whether the response marks where its body ends: by Content-Length, by
// chunked framing, or by the framing of HTTP/2 and later. A body that ends
// only with its connection could have been cut anywhere; libcurl takes a
// missing TLS closing alert for a plain end.
bool BodyEndIsMarked(CURL* h) {
    long version = 0;
    if (curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
        version >= CURL_HTTP_VERSION_2_0) {
        return true;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        return true;
    }
    curl_header* encoding = nullptr;
    return curl_easy_header(h, "Transfer-Encoding", 0, CURLH_HEADER, -1, &encoding) == CURLHE_OK &&
           encoding->value && strcasestr(encoding->value, "chunked") != nullptr;
}

}  // namespace

bool InitWebText() {
    static const bool ready = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
        releaseTlsThreadState =
            reinterpret_cast<ThreadStateRelease>(dlsym(RTLD_DEFAULT, "OPENSSL_thread_stop"));
        // After libcurl's set-up, so that it runs before the cleanup that the
        // set-up registered. curl_global_cleanup is left to process exit.
        std::atexit(EndFetchesAtExit);
        return true;
    }();
    webTextReady = ready;
    return ready;
}

void FetchAbort::Abort() {
    aborted_ = true;
    Running().WakeAll();
}

bool FetchUrlChunks(const std::string& url, const ChunkSink& sink, const FetchOptions& options) {
    if (!webTextReady || Stopped(options)) return false;
    CURLcode result = CURLE_FAILED_INIT;
    long status = 0;
    bool endMarked = false;
    Transfer t{nullptr, &options};
    {
        // Declared first: it ends after every handle is gone.
        FetchScope scope;
        if (!scope.Entered()) return false;
        std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        if (!easy || !multi) return false;
        CURL* h = easy.get();
        t.handle = h;
        // https alone, for the URL and for every redirect: anything else could
        // be read or replaced on the way.
        bool configured = curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
                          curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
                          curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                          curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                          curl_easy_setopt(h, CURLOPT_SSLVERSION,
                                           static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK;
        if (!options.caFile.empty()) {
            configured = configured &&
                         curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str()) == CURLE_OK;
        }
        configured = configured && curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
        // No signals: the fetch runs on a worker thread.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kReadBufferBytes));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
        // Releasing the handle does not wait for a name lookup still running
        // on libcurl's resolver thread, so an abort is not held up by it.
        curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        if (configured && curl_multi_add_handle(multi.get(), h) == CURLM_OK) {
            scope.Watch(multi.get());
            result = Perform(multi.get(), options);
            scope.Unwatch();
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            endMarked = result == CURLE_OK && BodyEndIsMarked(h);
            curl_multi_remove_handle(multi.get(), h);
        }
    }
    if (t.failure) std::rethrow_exception(t.failure);
    if (Stopped(options) || result != CURLE_OK || status != 200 || !endMarked || t.refused ||
        t.body.empty()) {
        return false;
    }
    const std::string_view body = t.body;
    for (size_t done = 0; done < body.size(); done += kReadBufferBytes) {
        sink(body.substr(done, kReadBufferBytes));
    }
    return true;
}

bool FetchUrlToStream(const std::string& url, std::string& stream, const FetchOptions& options) {
    const size_t before = stream.size();
    try {
        return FetchUrlChunks(
            url, [&stream](std::string_view chunk) { stream.append(chunk); }, options);
    } catch (...) {
        stream.resize(before);
        throw;
    }
}

std::string FetchUrlText(const std::string& url, bool convert, const FetchOptions& options) {
    std::string stream;
    if (!FetchUrlToStream(url, stream, options)) return {};
    StringList list = StringListFromText(stream);
    stream = std::string();
    std::string text = StringListText(list);
    if (!convert || text.find("charset=Shift_JIS") != std::string::npos) return text;
    EucToShiftJisLines(list);
    return StringListText(list);
}

}  // namespace kolvara
