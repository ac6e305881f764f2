/*
 * Frames a document's HTML fragment for the clipboard: a fixed head and tail around it and, for a
 * whole payload, a header holding byte offsets. As the header comes first but depends on the
 * fragment's length, a document is measured in one pass and written in a second. Some functions
 * fill storage requested at the exact size; the streaming ones send the same bytes through a
 * bounded buffer. The size limit keeps the header's offsets within nine digits.
 */
#include "result/ClipboardHtml.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "common/Error.h"
#include "common/LargeMemory.h"

namespace kolvara {
namespace {

constexpr std::string_view kHead =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n\r\n"
    "<HTML><HEAD></HEAD>\r\n\r\n<BODY><!--StartFragment -->\r\n";
constexpr std::string_view kTail = "<!--EndFragment--></BODY></HTML>\r\n";
// Pins the literals' lengths: 151 + 118 puts the fragment of a payload at offset 269.
static_assert(kHead.size() == 118);
static_assert(kTail.size() == 34);

constexpr uint64_t kFramingLength = kClipboardHeaderLength + kHead.size() + kTail.size();

// Fails when a payload around a fragment of this length would not fit its header.
void CheckPayloadLength(uint64_t fragmentLength) {
    // Subtracting from the constant, not adding to the argument, cannot wrap. The framing is 151 +
    // 118 + 34 = 303 bytes, so the longest fragment accepted is 999,999,696 bytes.
    if (fragmentLength > kMaxPayloadLength - kFramingLength) throw Error(kOutOfResources);
}

// The header of a payload whose fragment is fragmentLength bytes long.
std::string Header(uint64_t fragmentLength) {
    // Comes first so that the casts to int below hold and no offset outgrows its nine digits,
    // which would change the header's length.
    CheckPayloadLength(fragmentLength);
    // For a 10-byte fragment: it starts at 151 + 118 = 269 and ends at 279, and the HTML ends at
    // 279 + 34 = 313.
    const size_t startFragment = kClipboardHeaderLength + kHead.size();
    const size_t endFragment = startFragment + fragmentLength;
    const size_t endHtml = endFragment + kTail.size();
    // One byte more than the header, for the terminating zero snprintf adds; the returned string
    // leaves it out.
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
    return std::string(header, kClipboardHeaderLength);
}

// Header, head, fragment and tail, for a fragment already measured.
void WritePayload(ByteSink& sink, const RichEditDocument& document, const HtmlCredits& credits,
                  uint64_t fragmentLength) {
    sink.Write(Header(fragmentLength));
    sink.Write(kHead);
    // The sink has already counted the header and head, so the fragment is measured as a
    // difference.
    const uint64_t start = sink.Count();
    WriteHtmlFragment(sink, document, credits);
    // The header already promised this length.
    if (sink.Count() - start != fragmentLength)
        throw std::logic_error("HTML fragment changed its length");
    sink.Write(kTail);
}

// Storage in a string, grown once to the exact length.
ByteStorage InString(std::string& out) {
    // Holds out by reference, so the string must outlive the returned function. The resize stays
    // within the reserved capacity and so keeps the address; its zero fill touches the new bytes
    // only after the hint is given.
    return [&out](size_t length) {
        out.reserve(length);
        PreferHugePages(out.data(), length);
        out.resize(length);
        return out.data();
    };
}

}  // namespace

std::string FragmentToClipboardHtml(std::string_view fragment) {
    std::string payload = Header(fragment.size());
    // Grows the header string once, so that the appends below do not reallocate.
    payload.reserve(kFramingLength + fragment.size());
    payload += kHead;
    payload += fragment;
    payload += kTail;
    return payload;
}

void RichTextToClipboardHtml(const RichEditDocument& document, const HtmlCredits& credits,
                             const ByteStorage& storage) {
    const uint64_t fragmentLength = HtmlFragmentLength(document, credits);
    // Too long a document fails here, before any storage is requested.
    CheckPayloadLength(fragmentLength);
    // Exactly the payload's size, filled once.
    const size_t total = kFramingLength + fragmentLength;
    ByteSink sink(storage(total), total);
    WritePayload(sink, document, credits, fragmentLength);
}

std::string RichTextToClipboardHtml(const RichEditDocument& document, const HtmlCredits& credits) {
    std::string payload;
    RichTextToClipboardHtml(document, credits, InString(payload));
    return payload;
}

void RangeToHtml(const RichEditDocument& document, int32_t start, int32_t end,
                 const ByteStorage& storage) {
    const uint64_t fragmentLength = RangeHtmlFragmentLength(document, start, end);
    // The limit is that of a whole payload, header counted, though this output carries none.
    CheckPayloadLength(fragmentLength);
    const size_t total = kHead.size() + fragmentLength + kTail.size();
    ByteSink sink(storage(total), total);
    sink.Write(kHead);
    WriteRangeHtmlFragment(sink, document, start, end);
    sink.Write(kTail);
}

std::string RangeToHtml(const RichEditDocument& document, int32_t start, int32_t end) {
    std::string html;
    RangeToHtml(document, start, end, InString(html));
    return html;
}

void WriteClipboardHtml(ByteSink& sink, const RichEditDocument& document,
                        const HtmlCredits& credits, ClipboardHtmlPart part) {
    switch (part) {
        case ClipboardHtmlPart::kPayload:
            WritePayload(sink, document, credits, HtmlFragmentLength(document, credits));
            return;
        case ClipboardHtmlPart::kHtml: {
            sink.Write(kHead);
            const uint64_t start = sink.Count();
            WriteHtmlFragment(sink, document, credits);
            // The length is known only after the single pass, so a fragment that is too long fails
            // with head and fragment already written to the sink.
            CheckPayloadLength(sink.Count() - start);
            sink.Write(kTail);
            return;
        }
        // No offsets go with the bare fragment, and no length check is made.
        case ClipboardHtmlPart::kFragment: WriteHtmlFragment(sink, document, credits); return;
    }
}

void StreamClipboardHtml(const ByteSink::Consumer& consumer, const RichEditDocument& document,
                         const HtmlCredits& credits, ClipboardHtmlPart part) {
    // Large enough that each system call moves plenty, small enough to stay in cache.
    const auto buffer = std::make_unique<char[]>(kClipboardHtmlPieceSize);
    ByteSink sink(buffer.get(), kClipboardHtmlPieceSize, consumer);
    WriteClipboardHtml(sink, document, credits, part);
    // Hands over what is still in the buffer; without it the output would lose its end. When
    // writing throws, this is skipped and the buffer is still released.
    sink.Flush();
}

void WriteClipboardHtmlFile(const std::string& path, const RichEditDocument& document,
                            const HtmlCredits& credits, ClipboardHtmlPart part,
                            FileWriteMode mode) {
    WriteFileReplacingStreamed(
        path,
        [&](const FileBytesWriter& write) { StreamClipboardHtml(write, document, credits, part); },
        mode);
}

ClipboardHtmlOffsets ParseClipboardHtmlHeader(std::string_view payload) {
    // Searches only the first 151 bytes, so that the same words in the document's text are not
    // taken for a header field. A missing key gives 0, and a shorter payload is searched as far as
    // it goes.
    auto value = [&](std::string_view key) -> size_t {
        const size_t at = payload.substr(0, kClipboardHeaderLength).find(key);
        if (at == std::string_view::npos) return 0;
        // The copy gives strtoul the terminating zero that a string_view need not have. Base 10
        // makes the padding harmless: 000000269 reads as 269.
        return std::strtoul(std::string(payload.substr(at + key.size(), 9)).c_str(), nullptr, 10);
    };
    return {value("StartHTML:"), value("EndHTML:"), value("StartFragment:"), value("EndFragment:")};
}

}  // namespace kolvara
