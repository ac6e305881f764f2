#include "result/ClipboardHtml.h"

#include <cstdio>
#include <cstdlib>

#include "common/Error.h"

namespace kolvara {
namespace {

constexpr std::string_view kHead =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n\r\n"
    "<HTML><HEAD></HEAD>\r\n\r\n<BODY><!--StartFragment -->\r\n";
constexpr std::string_view kTail = "<!--EndFragment--></BODY></HTML>\r\n";
static_assert(kHead.size() == 118);
static_assert(kTail.size() == 34);

// Writes the header over the first 151 bytes of a payload whose fragment is
// fragmentLength bytes long.
void WriteHeader(std::string& payload, size_t fragmentLength) {
    const size_t startFragment = kClipboardHeaderLength + kHead.size();
    const size_t endFragment = startFragment + fragmentLength;
    const size_t endHtml = endFragment + kTail.size();
    if (endHtml > kMaxPayloadLength) throw Error(kOutOfResources);
    char header[kClipboardHeaderLength + 1];
    const int n = std::snprintf(header, sizeof header,
                                "Version:1.0\r\n"
                                "StartHTML:%.09d\r\n"
                                "EndHTML:%.09d\r\n"
                                "StartFragment:%.09d\r\n"
                                "EndFragment:%.09d\r\n"
                                "StartSelection:%.09d\r\n"
                                "EndSelection:%.09d\r\n",
                                static_cast<int>(kClipboardHeaderLength), static_cast<int>(endHtml),
                                static_cast<int>(startFragment), static_cast<int>(endFragment),
                                static_cast<int>(startFragment), static_cast<int>(endFragment));
    static_cast<void>(n);
    payload.replace(0, kClipboardHeaderLength, header, kClipboardHeaderLength);
}

}  // namespace

std::string FragmentToClipboardHtml(std::string_view fragment) {
    std::string payload(kClipboardHeaderLength, ' ');
    payload.reserve(kClipboardHeaderLength + kHead.size() + fragment.size() + kTail.size());
    payload += kHead;
    payload += fragment;
    payload += kTail;
    WriteHeader(payload, fragment.size());
    return payload;
}

std::string RichTextToClipboardHtml(RichEditDocument& document, const HtmlCredits& credits) {
    std::string payload(kClipboardHeaderLength, ' ');
    payload += kHead;
    const size_t fragmentStart = payload.size();
    AppendHtmlFragment(payload, document, credits);
    const size_t fragmentLength = payload.size() - fragmentStart;
    payload += kTail;
    WriteHeader(payload, fragmentLength);
    return payload;
}

ClipboardHtmlOffsets ParseClipboardHtmlHeader(std::string_view payload) {
    auto value = [&](std::string_view key) -> size_t {
        const size_t at = payload.substr(0, kClipboardHeaderLength).find(key);
        if (at == std::string_view::npos) return 0;
        return std::strtoul(std::string(payload.substr(at + key.size(), 9)).c_str(), nullptr, 10);
    };
    return {value("StartHTML:"), value("EndHTML:"), value("StartFragment:"), value("EndFragment:")};
}

}  // namespace kolvara
