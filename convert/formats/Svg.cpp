/*
 * Recognises SVG content and works out a picture's size in pixels. Recognition steps over whatever
 * may precede the root element, shortening a view of the text as it goes, and then looks at the
 * first real tag. Sizing turns the width and height texts into pixels and fills in what is missing
 * from the view box's proportions.
 */
#include "convert/formats/Svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "convert/formats/HeaderBytes.h"

namespace kolvara {
namespace {

using formats::StartsWith;

constexpr std::string_view kGzipSignature("\x1f\x8b\x08", 3);

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

// Drops b up to and including the first `end` at or after `from`; false when
// there is none.
bool SkipPast(std::string_view& b, size_t from, std::string_view end) {
    // On failure b is left as it was.
    const size_t at = b.find(end, from);
    if (at == std::string_view::npos) return false;
    b.remove_prefix(at + end.size());
    return true;
}

// An <svg root element after what may come before it in an XML document.
bool LooksLikeSvg(std::string_view b) {
    if (StartsWith(b, "\xEF\xBB\xBF")) b.remove_prefix(3);
    // Each round drops one declaration, comment or document type, so they may come in any number
    // and order.
    for (;;) {
        while (!b.empty() && IsXmlSpace(b.front())) b.remove_prefix(1);
        if (StartsWith(b, "<?")) {
            if (!SkipPast(b, 2, "?>")) return false;
        } else if (StartsWith(b, "<!--")) {
            // Searching from 4 keeps the opening dashes from serving as the closing ones, as they
            // would in "<!-->".
            if (!SkipPast(b, 4, "-->")) return false;
        } else if (StartsWith(b, "<!DOCTYPE")) {
            // The internal subset, between brackets, may hold '>' of its own.
            const size_t close = b.find('>');
            const size_t open = b.find('[');
            // A bracket after the first '>' belongs to later content, not to this document type.
            if (open != std::string_view::npos && open < close) {
                if (!SkipPast(b, open, "]")) return false;
                if (!SkipPast(b, 0, ">")) return false;
            } else if (!SkipPast(b, 0, ">")) {
                return false;
            }
        } else {
            break;
        }
    }
    // The character after the name must end it, so "<svgfoo" does not pass, nor does text cut off
    // right after "<svg".
    return b.size() > 4 && StartsWith(b, "<svg") &&
           (IsXmlSpace(b[4]) || b[4] == '>' || b[4] == '/');
}

}  // namespace

bool IsSvgContent(std::string_view head) {
    return StartsWith(head, kGzipSignature) || LooksLikeSvg(head.substr(0, kSniffLength));
}

std::optional<double> SvgLengthInPixels(std::string_view length) {
    while (!length.empty() && IsXmlSpace(length.front())) length.remove_prefix(1);
    while (!length.empty() && IsXmlSpace(length.back())) length.remove_suffix(1);
    // std::from_chars does not accept a leading plus sign.
    if (StartsWith(length, "+")) length.remove_prefix(1);
    double value = 0;
    const char* end = length.data() + length.size();
    const auto [unitStart, error] =
        std::from_chars(length.data(), end, value, std::chars_format::general);
    // Text without a number in front ends here, the empty one included.
    if (error != std::errc() || !std::isfinite(value) || value < 0) return std::nullopt;
    const std::string_view unit(unitStart, static_cast<size_t>(end - unitStart));
    struct Unit {
        std::string_view name;
        double pixels;
    };
    // Pixels per unit at 96 to the inch: "72pt" and "2.54cm" both come to 96. Units outside the
    // table, such as "%" or "em", give std::nullopt, which SvgPixelSize treats like a missing
    // side.
    constexpr Unit kUnits[] = {{"", 1},           {"px", 1},         {"in", 96},
                               {"cm", 96 / 2.54}, {"mm", 96 / 25.4}, {"q", 96 / 101.6},
                               {"pt", 96.0 / 72}, {"pc", 16}};
    for (const Unit& u : kUnits)
        if (EqualsIgnoringCase(unit, u.name)) return value * u.pixels;
    return std::nullopt;
}

std::optional<PixelSize> SvgPixelSize(std::string_view width, std::string_view height,
                                      double boxWidth, double boxHeight) {
    const std::optional<double> w = SvgLengthInPixels(width);
    const std::optional<double> h = SvgLengthInPixels(height);
    const bool box =
        std::isfinite(boxWidth) && std::isfinite(boxHeight) && boxWidth > 0 && boxHeight > 0;
    double x = 0, y = 0;
    // Stated sides win over the box. With only a width of 200 and a box of 100 × 50, the height
    // becomes 100; with neither sides nor box, both stay 0 and NonEmpty gives std::nullopt.
    if (w && h) {
        x = *w;
        y = *h;
    } else if (w && box) {
        x = *w;
        y = *w * boxHeight / boxWidth;
    } else if (h && box) {
        x = *h * boxWidth / boxHeight;
        y = *h;
    } else if (box) {
        x = boxWidth;
        y = boxHeight;
    }
    const auto side = [&](double v) {
        // The first limit comes before the cast, because converting a double beyond the integer's
        // range is undefined. Halves round up, so 10.5 gives 11, while 0.4 gives 0 and thus no
        // size.
        return std::min(static_cast<int64_t>(std::floor(std::min(v, 1e12) + 0.5)), kMaxSvgSide);
    };
    return formats::NonEmpty({side(x), side(y)});
}

}  // namespace kolvara
