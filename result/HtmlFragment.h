#pragma once

#include <cstdint>
#include <string>

#include "common/ByteSink.h"
#include "result/CharFormat.h"
#include "result/RichEditDocument.h"

namespace kolvara {

// The two lines that follow every fragment: the application's name and a link
// to the home page. Both are code page 932 text.
struct HtmlCredits {
    std::string appTitle;
    std::string homeUrl;
};
HtmlCredits DefaultCredits();

// "#RRGGBB" of a 0x00BBGGRR colour, upper-case digits.
std::string ColorToHtmlHex(ColorRef color);
// Whether two formats belong to one run: effects, both colours, the whole face
// field and the style must agree.
bool SameCharFormat(const CharFormat2A& previous, const CharFormat2A& current);
// The opening FONT tag of a run, code page 932. The face is escaped for an
// attribute value (& and ").
std::string CharFormatToFontTag(const CharFormat2A& format);

// The document as an HTML fragment of FONT runs with "<br>" at every line break,
// followed by the credit lines, in UTF-8. The document's characters are HTML
// escaped (& < >); every position is visited (a final LF, as every LF, gives
// nothing). Reads only: the selection stays where the user left it.
std::string RichTextToHtmlFragment(const RichEditDocument& document, const HtmlCredits& credits);
// The same, appended to out (so that a caller can build it in place).
void AppendHtmlFragment(std::string& out, const RichEditDocument& document,
                        const HtmlCredits& credits);
// The same, written to sink piece by piece.
void WriteHtmlFragment(ByteSink& sink, const RichEditDocument& document,
                       const HtmlCredits& credits);
// The fragment's length in bytes, found by the same translation without its output.
uint64_t HtmlFragmentLength(const RichEditDocument& document, const HtmlCredits& credits);

// The positions from start up to end (character boundaries) as the same FONT
// runs and "<br>" breaks, every position visited, without the credit lines:
// the HTML of a selection copied while editing. Reads only.
void WriteRangeHtmlFragment(ByteSink& sink, const RichEditDocument& document, int32_t start,
                            int32_t end);
uint64_t RangeHtmlFragmentLength(const RichEditDocument& document, int32_t start, int32_t end);

}  // namespace kolvara
