#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
std::string RichTextToClipboardHtml(RichEditDocument& document, const HtmlCredits& credits);
// Reads the offsets back from a payload's header (for the HTML part and for checks).
ClipboardHtmlOffsets ParseClipboardHtmlHeader(std::string_view payload);

}  // namespace kolvara
