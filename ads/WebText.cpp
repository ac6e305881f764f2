#include "ads/WebText.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "ads/EucJp.h"
#include "ads/StringList.h"

namespace kolvara {
namespace {

constexpr size_t kReadBufferBytes = 1024;

bool CurlReady() {
    // A function-local static runs curl_global_init exactly once, also when
    // several threads fetch at the same time; curl_global_cleanup is left to
    // process exit.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

struct Transfer {
    const ChunkSink* sink;
    const FetchOptions* options;
    size_t received = 0;
    bool tooLarge = false;
    std::exception_ptr failure;
};

// No exception may cross libcurl's C frames: it is parked and rethrown after
// the handle is released.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t total = size * count;
    if (t->options->abort && t->options->abort->load()) return 0;
    if (total > t->options->maxBodyBytes - std::min(t->received, t->options->maxBodyBytes)) {
        t->tooLarge = true;
        return 0;
    }
    try {
        for (size_t done = 0; done < total; done += kReadBufferBytes) {
            (*t->sink)(std::string_view(data + done, std::min(kReadBufferBytes, total - done)));
        }
    } catch (...) {
        t->failure = std::current_exception();
        return 0;
    }
    t->received += total;
    return total;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    return t->options->abort && t->options->abort->load() ? 1 : 0;
}

}  // namespace

bool FetchUrlChunks(const std::string& url, const ChunkSink& sink, const FetchOptions& options) {
    if (options.abort && options.abort->load()) return false;
    if (!CurlReady()) return false;
    Transfer t{&sink, &options};
    {
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        if (!easy) return false;
        CURL* h = easy.get();
        bool configured = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
        // No signals: the fetch runs on a worker thread.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kReadBufferBytes));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
        // Only the schemes a URL opener of the old kind handled; never file: and
        // the like, neither directly nor through a redirect.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        if (configured) curl_easy_perform(h);
    }
    if (t.failure) std::rethrow_exception(t.failure);
    if (t.tooLarge) throw BodyTooLarge();
    if (options.abort && options.abort->load()) return false;
    return t.received > 0;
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
