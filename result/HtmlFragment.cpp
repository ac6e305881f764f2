#include "result/HtmlFragment.h"

#include <cstring>

#include "BuildConfig.h"
#include "common/AppInfo.h"
#include "common/CodePage.h"

namespace kolvara {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, ColorRef c) {
    char buf[7] = {'#'};
    const unsigned channel[3] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
    for (int i = 0; i < 3; ++i) {
        buf[1 + 2 * i] = kHexDigits[channel[i] >> 4];
        buf[2 + 2 * i] = kHexDigits[channel[i] & 0xF];
    }
    out.append(buf, 7);
}

std::string_view FaceName(const CharFormat2A& f) {
    return std::string_view(f.szFaceName, strnlen(f.szFaceName, sizeof f.szFaceName));
}

// Escapes for an attribute value; the bytes stay code page 932. Neither '&' nor
// '"' can be the second byte of a two-byte character, so a byte scan is safe.
void AppendAttributeEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out.push_back(c);
        }
    }
}

// The tag without its face value and closing: "<FONT COLOR=... style=\"...\" FACE=\"".
void AppendTagStart(std::string& out, const CharFormat2A& f) {
    out += "<FONT";
    if (!(f.dwEffects & kCfeAutoColor)) {
        out += " COLOR=";
        AppendHex(out, f.crTextColor);
    }
    if (!(f.dwEffects & kCfeAutoBackColor)) {
        out += " style=\"line-height: 100%; BACKGROUND-COLOR: ";
        AppendHex(out, f.crBackColor);
        out += '"';
    }
    out += " FACE=\"";
}

// Appends text (code page 932) to out as UTF-8 with & < > written as entities.
void AppendTextEscapedUtf8(std::string& out, std::string_view text) {
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (codepage::IsLeadByte(b)) {
            ++i;  // the second byte of a two-byte character is never markup
            continue;
        }
        const char* entity = b == '&' ? "&amp;" : b == '<' ? "&lt;" : b == '>' ? "&gt;" : nullptr;
        if (!entity) continue;
        codepage::AppendCp932AsUtf8(out, text.substr(from, i - from));
        out += entity;
        from = i + 1;
    }
    codepage::AppendCp932AsUtf8(out, text.substr(from));
}

// The UTF-8 tag of a format, with the face converted once per distinct face.
class TagWriter {
  public:
    void Append(std::string& out, const CharFormat2A& f) {
        AppendTagStart(out, f);
        if (!haveFace_ || std::memcmp(face_, f.szFaceName, sizeof face_) != 0) {
            std::memcpy(face_, f.szFaceName, sizeof face_);
            std::string escaped;
            AppendAttributeEscaped(escaped, FaceName(f));
            faceUtf8_ = codepage::Cp932ToUtf8(escaped);
            haveFace_ = true;
        }
        out += faceUtf8_;
        out += "\">";
    }

  private:
    bool haveFace_ = false;
    char face_[32] = {};
    std::string faceUtf8_;
};

}  // namespace

HtmlCredits DefaultCredits() { return HtmlCredits{kAppTitle, build::kHomeUrl}; }

std::string ColorToHtmlHex(ColorRef color) {
    std::string out;
    AppendHex(out, color);
    return out;
}

bool SameCharFormat(const CharFormat2A& a, const CharFormat2A& b) {
    return a.dwEffects == b.dwEffects && a.crTextColor == b.crTextColor &&
           a.crBackColor == b.crBackColor &&
           std::memcmp(a.szFaceName, b.szFaceName, sizeof a.szFaceName) == 0 &&
           a.sStyle == b.sStyle;
}

std::string CharFormatToFontTag(const CharFormat2A& format) {
    std::string out;
    AppendTagStart(out, format);
    AppendAttributeEscaped(out, FaceName(format));
    out += "\">";
    return out;
}

void AppendHtmlFragment(std::string& out, RichEditDocument& doc, const HtmlCredits& credits) {
    CharFormat2A current = ZeroCharFormat();
    CharFormat2A previous = ZeroCharFormat();
    TagWriter tags;
    if (!doc.Text().empty()) {
        const int32_t length = doc.TextLength();
        // The last byte is never visited: in a conversion's output it is the final LF.
        for (int32_t i = 0; i < length - 1;) {
            doc.SetSelStart(i);
            doc.SetSelLength(1);
            if (doc.SelLength() == 0) {
                // Inside a line break: its CR gives the break, its LF nothing.
                if (doc.Text()[static_cast<size_t>(i)] == '\r') out += "<br>";
                ++i;
                continue;
            }
            current.cbSize = sizeof current;
            doc.GetSelectionFormat(current);
            if (!SameCharFormat(previous, current)) {
                if (previous.cbSize != 0) out += "</FONT>";
                tags.Append(out, current);
            }
            AppendTextEscapedUtf8(out, doc.SelText());
            previous = current;
            i += doc.SelLength();
        }
        out += "</FONT>";
    }
    // The credit literals are written here in UTF-8 directly.
    out += "この画像は<FONT COLOR=RED><B>『";
    codepage::AppendCp932AsUtf8(out, credits.appTitle);
    out += "』</B></FONT>で作成したものです。<BR>";
    out += "ホームページはこちら → <A HREF=\"";
    codepage::AppendCp932AsUtf8(out, credits.homeUrl);
    out += "\"><FONT COLOR=BLUE><U>";
    codepage::AppendCp932AsUtf8(out, credits.homeUrl);
    out += "</U></FONT></A>";
}

std::string RichTextToHtmlFragment(RichEditDocument& document, const HtmlCredits& credits) {
    std::string out;
    AppendHtmlFragment(out, document, credits);
    return out;
}

}  // namespace kolvara
