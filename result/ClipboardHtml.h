#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/ByteSink.h"
#include "common/FileWrite.h"
#include "result/HtmlFragment.h"
#include "result/RichEditDocument.h"

namespace kolvara {

// The byte offsets in a payload of the HTML clipboard format.
struct ClipboardHtmlOffsets {
    size_t startHtml = 0;
    size_t endHtml = 0;
    size_t startFragment = 0;
    size_t endFragment = 0;
};

inline constexpr size_t kClipboardHeaderLength = 151;
inline constexpr size_t kMaxPayloadLength = 999'999'999;  // nine digits per offset

// Wraps a UTF-8 fragment into a whole payload: header, head, fragment, tail.
std::string FragmentToClipboardHtml(std::string_view fragment);
// The document as a whole clipboard payload (the fragment built in place).
std::string RichTextToClipboardHtml(const RichEditDocument& document, const HtmlCredits& credits);

// The same payload, written into storage of its exact length.
void RichTextToClipboardHtml(const RichEditDocument& document, const HtmlCredits& credits,
                             const ByteStorage& storage);

// The positions from start up to end as an HTML document framed like the
// payload's HTML part (head, fragment without credit lines, tail): what a copy
// of a selection offers as HTML. Reads only.
void RangeToHtml(const RichEditDocument& document, int32_t start, int32_t end,
                 const ByteStorage& storage);
std::string RangeToHtml(const RichEditDocument& document, int32_t start, int32_t end);
// Reads the offsets back from a payload's header (for the HTML part and for checks).
ClipboardHtmlOffsets ParseClipboardHtmlHeader(std::string_view payload);

// What of the payload to write.
enum class ClipboardHtmlPart {
    kPayload,   // all of it, header included
    kHtml,      // its HTML part, from StartHTML to EndHTML
    kFragment,  // the UTF-8 fragment alone
};
// Writes the document's payload, or a part of it, to sink: the same bytes as
// RichTextToClipboardHtml without holding them all. The whole payload takes two
// passes over the document, since its header needs the fragment's length. Fails
// like RichTextToClipboardHtml when the payload would be too long (for the HTML
// part, only once it is written).
void WriteClipboardHtml(ByteSink& sink, const RichEditDocument& document,
                        const HtmlCredits& credits, ClipboardHtmlPart part);
// Writes the same to consumer, in order, through a buffer of
// kClipboardHtmlPieceSize bytes: each piece but the last fills most of it, and
// the output is never held whole. Whatever consumer throws is passed on.
inline constexpr size_t kClipboardHtmlPieceSize = size_t{1} << 20;
void StreamClipboardHtml(const ByteSink::Consumer& consumer, const RichEditDocument& document,
                         const HtmlCredits& credits, ClipboardHtmlPart part);
// Writes the same into a file (WriteFileReplacingStreamed in the given mode)
// through StreamClipboardHtml. Fails with the file writer's messages.
void WriteClipboardHtmlFile(const std::string& path, const RichEditDocument& document,
                            const HtmlCredits& credits, ClipboardHtmlPart part, FileWriteMode mode);

}  // namespace kolvara
