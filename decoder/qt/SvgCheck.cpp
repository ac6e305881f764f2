// The read-through an SVG document gets before it is drawn. Longer than most
// files here: every check (references, entities, nesting, reference chains,
// points and dashes) works on the state of one walk over the document and the
// documents nested in it, which splitting would have to pass between files.
#include "decoder/qt/SvgCheck.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/PictureFormat.h"

namespace kolvara {
namespace {

using Count = uint64_t;
constexpr Count kUnbounded = std::numeric_limits<Count>::max();

Count Add(Count a, Count b) { return a > kUnbounded - b ? kUnbounded : a + b; }

// A count from a length that may be huge or not finite.
Count CountOf(double value) {
    if (!(value > 0)) return 0;
    if (value >= 1.8e19) return kUnbounded;
    return static_cast<Count>(std::ceil(value));
}

// What all documents of a picture (the file's own and those in its images)
// use up together.
struct Budget {
    Count expansion = 0;
    Count drawn = 0;
    Count points = 0;
    Count dashes = 0;
};

// ---------------------------------------------------------------------------
// Encoding. The checks below read the document as UTF-8 bytes, where every
// byte below 0x80 is the character it looks like; a document in any other
// encoding is rewritten as UTF-8 first, and the renderer gets the rewritten
// one, so that both read the same characters.

bool IsUtf8Name(QByteArrayView name) {
    return name.compare("utf-8", Qt::CaseInsensitive) == 0 ||
           name.compare("utf8", Qt::CaseInsensitive) == 0;
}

// The value of the XML declaration's encoding, as the bytes are read as
// ASCII; empty without one.
QByteArray DeclaredEncoding(const QByteArray& document) {
    static const QRegularExpression declaration(QStringLiteral(
        "^(?:\\x{EF}\\x{BB}\\x{BF})?<\\?xml\\s[^?>]*?encoding\\s*=\\s*([\"'])([^\"']*)\\1"));
    const QRegularExpressionMatch m = declaration.match(QString::fromLatin1(document.left(512)));
    return m.hasMatch() ? m.captured(2).toLatin1() : QByteArray();
}

// False when the document's encoding is unknown or its bytes are not valid
// in it, or when it would need rewriting and that is not allowed.
bool ToUtf8(QByteArray& document, bool mayRewrite) {
    const std::optional<QStringConverter::Encoding> detected =
        QStringConverter::encodingForData(document, u'<');
    const bool wide = detected && *detected != QStringConverter::Utf8;
    const QByteArray declared = wide ? QByteArray() : DeclaredEncoding(document);
    if (!wide && (declared.isEmpty() || IsUtf8Name(declared))) return true;
    if (!mayRewrite) return false;
    QStringDecoder decoder =
        wide ? QStringDecoder(*detected) : QStringDecoder(declared.constData());
    if (!decoder.isValid()) return false;
    QString text = decoder.decode(document);
    if (decoder.hasError()) return false;
    static const QRegularExpression declaration(
        QStringLiteral("^<\\?xml\\s[^?>]*?encoding\\s*=\\s*([\"'])([^\"']*)\\1"));
    const QRegularExpressionMatch m = declaration.match(text);
    if (m.hasMatch())
        text.replace(m.capturedStart(2), m.capturedLength(2), QStringLiteral("UTF-8"));
    document = text.toUtf8();
    return true;
}

// ---------------------------------------------------------------------------
// The prolog and the entities, read from the bytes themselves: the XML reader
// expands every entity it meets, so their sizes must be known before it runs.

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
           u == '-' || u == '_' || u == ':' || u >= 0x80;
}

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// An entity's replacement text: its literal with character references
// replaced by their characters, as the reader stores it. A reference made
// that way ("&#38;name;") is a reference again when the entity is used.
std::string ReplacementText(std::string_view literal) {
    std::string out;
    out.reserve(literal.size());
    for (size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] == '&' && i + 2 < literal.size() && literal[i + 1] == '#') {
            const size_t end = literal.find(';', i);
            if (end != std::string_view::npos) {
                const bool hex = literal[i + 2] == 'x';
                const std::string digits(
                    literal.substr(i + (hex ? 3 : 2), end - i - (hex ? 3 : 2)));
                char* stop = nullptr;
                const unsigned long c = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
                if (!digits.empty() && *stop == '\0' && c > 0 && c <= 0x10FFFF) {
                    AppendUtf8(out, static_cast<uint32_t>(c));
                    i = end;
                    continue;
                }
            }
        }
        out += literal[i];
    }
    return out;
}

// Calls found(name) for every general entity reference in text outside
// comments, CDATA sections and processing instructions (the predefined
// entities too, which a document may declare again); character references
// are not reported.
template <typename Found>
void ForEachReference(std::string_view text, Found found) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t at = text.find_first_of("<&", i);
        if (at == std::string_view::npos) return;
        if (text[at] == '<') {
            const std::string_view rest = text.substr(at);
            std::string_view close;
            if (rest.starts_with("<!--"))
                close = "-->";
            else if (rest.starts_with("<![CDATA["))
                close = "]]>";
            else if (rest.starts_with("<?"))
                close = "?>";
            if (close.empty()) {
                i = at + 1;
            } else {
                const size_t end = text.find(close, at + 2);
                if (end == std::string_view::npos) return;
                i = end + close.size();
            }
            continue;
        }
        size_t end = at + 1;
        while (end < text.size() && IsNameByte(text[end])) ++end;
        if (end < text.size() && text[end] == ';' && end > at + 1) {
            found(text.substr(at + 1, end - at - 1));
        }
        i = end;
    }
}

// The entities of a document's internal subset, each with the characters it
// expands to, nested references included.
class Entities {
  public:
    // Reads the prolog up to the root element. False with *why when an
    // entity is external or a parameter entity, when the entities loop or
    // one expands too far, or when the prolog cannot be read.
    bool ReadProlog(std::string_view text, DecoderFailure* why);
    // Where the prolog ends.
    size_t BodyStart() const { return body_; }
    // What references to `name` expand to; 0 for an undeclared name.
    Count Expansion(std::string_view name) const {
        const auto it = index_.find(name);
        return it == index_.end() ? 0 : entities_[it->second].expansion;
    }
    bool Declared(std::string_view name) const { return index_.contains(name); }
    bool Empty() const { return entities_.empty(); }

  private:
    struct Entity {
        std::string text;  // replacement texts of every declaration of the name
        std::vector<int> references;
        Count expansion = 0;
        int state = 0;  // 0 not yet counted, 1 being counted, 2 counted
    };
    bool ReadDoctype(std::string_view text, size_t& i, DecoderFailure* why);
    bool ReadEntity(std::string_view text, size_t& i, DecoderFailure* why);
    bool CountExpansions(DecoderFailure* why);

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, int, Hash, std::equal_to<>> index_;
    std::vector<Entity> entities_;
    size_t body_ = 0;
};

void SkipSpace(std::string_view text, size_t& i) {
    while (i < text.size() && IsSpace(text[i])) ++i;
}

// Past the quoted literal at i; false when there is none.
bool SkipQuoted(std::string_view text, size_t& i, std::string_view* inside = nullptr) {
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
    const size_t end = text.find(text[i], i + 1);
    if (end == std::string_view::npos) return false;
    if (inside) *inside = text.substr(i + 1, end - i - 1);
    i = end + 1;
    return true;
}

// Past the next `close` from i; false when there is none.
bool SkipPast(std::string_view text, size_t& i, std::string_view close) {
    const size_t end = text.find(close, i);
    if (end == std::string_view::npos) return false;
    i = end + close.size();
    return true;
}

// Past the declaration's closing '>', quoted literals passed over whole.
bool SkipDeclaration(std::string_view text, size_t& i) {
    while (i < text.size()) {
        if (text[i] == '"' || text[i] == '\'') {
            if (!SkipQuoted(text, i)) return false;
        } else if (text[i++] == '>') {
            return true;
        }
    }
    return false;
}

std::string_view ReadName(std::string_view text, size_t& i) {
    const size_t start = i;
    while (i < text.size() && IsNameByte(text[i])) ++i;
    return text.substr(start, i - start);
}

bool Entities::ReadProlog(std::string_view text, DecoderFailure* why) {
    size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
        SkipSpace(text, i);
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<?")) {
            if (!SkipPast(text, i, "?>")) break;
        } else if (rest.starts_with("<!--")) {
            if (!SkipPast(text, i, "-->")) break;
        } else if (rest.starts_with("<!DOCTYPE")) {
            if (!ReadDoctype(text, i, why)) return false;
        } else {
            break;
        }
    }
    body_ = i;
    return CountExpansions(why);
}

bool Entities::ReadDoctype(std::string_view text, size_t& i, DecoderFailure* why) {
    *why = DecoderFailure::kSvgXml;
    i += 9;
    SkipSpace(text, i);
    ReadName(text, i);
    SkipSpace(text, i);
    // The external subset is named only; the reader never loads it.
    const std::string_view id = text.substr(i);
    if (id.starts_with("SYSTEM")) {
        i += 6;
        SkipSpace(text, i);
        if (!SkipQuoted(text, i)) return false;
    } else if (id.starts_with("PUBLIC")) {
        i += 6;
        SkipSpace(text, i);
        if (!SkipQuoted(text, i)) return false;
        SkipSpace(text, i);
        if (!SkipQuoted(text, i)) return false;
    }
    SkipSpace(text, i);
    if (i < text.size() && text[i] == '[') {
        ++i;
        for (;;) {
            SkipSpace(text, i);
            if (i >= text.size()) return false;
            const std::string_view rest = text.substr(i);
            if (rest[0] == ']') {
                ++i;
                break;
            }
            if (rest.starts_with("<!--")) {
                if (!SkipPast(text, i, "-->")) return false;
            } else if (rest.starts_with("<?")) {
                if (!SkipPast(text, i, "?>")) return false;
            } else if (rest.starts_with("<!ENTITY")) {
                if (!ReadEntity(text, i, why)) return false;
            } else if (rest.starts_with("<!ATTLIST") || rest.starts_with("<!ELEMENT") ||
                       rest.starts_with("<!NOTATION")) {
                // Attribute defaults reach the checks below as the
                // attributes of every element they are given to.
                if (!SkipDeclaration(text, i)) return false;
            } else if (rest[0] == '%') {
                *why = DecoderFailure::kSvgExternalEntity;
                return false;
            } else {
                return false;
            }
        }
        SkipSpace(text, i);
    }
    if (i >= text.size() || text[i] != '>') return false;
    ++i;
    return true;
}

bool Entities::ReadEntity(std::string_view text, size_t& i, DecoderFailure* why) {
    i += 8;
    SkipSpace(text, i);
    if (i < text.size() && text[i] == '%') {
        // Parameter entities only ever build declarations, often from other files.
        *why = DecoderFailure::kSvgExternalEntity;
        return false;
    }
    const std::string_view name = ReadName(text, i);
    SkipSpace(text, i);
    std::string_view literal;
    if (!SkipQuoted(text, i, &literal)) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("SYSTEM") || rest.starts_with("PUBLIC"))
            *why = DecoderFailure::kSvgExternalEntity;
        return false;
    }
    if (name.empty()) return false;
    // A parameter entity's reference inside the value.
    for (size_t p = literal.find('%'); p != std::string_view::npos; p = literal.find('%', p + 1)) {
        size_t end = p + 1;
        ReadName(literal, end);
        if (end > p + 1 && end < literal.size() && literal[end] == ';') {
            *why = DecoderFailure::kSvgExternalEntity;
            return false;
        }
    }
    SkipSpace(text, i);
    if (i >= text.size() || text[i] != '>') return false;
    ++i;
    const auto [it, added] =
        index_.try_emplace(std::string(name), static_cast<int>(entities_.size()));
    if (added) entities_.emplace_back();
    // A name declared twice counts both declarations' texts.
    entities_[it->second].text += ReplacementText(literal);
    return true;
}

bool Entities::CountExpansions(DecoderFailure* why) {
    for (Entity& entity : entities_) {
        ForEachReference(entity.text, [&](std::string_view name) {
            const auto it = index_.find(name);
            if (it != index_.end()) entity.references.push_back(it->second);
        });
    }
    // Depth first without recursion: entities may chain as long as they like.
    struct Frame {
        int entity;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    for (int start = 0; start < static_cast<int>(entities_.size()); ++start) {
        if (entities_[start].state != 0) continue;
        stack.push_back({start});
        entities_[start].state = 1;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            Entity& entity = entities_[frame.entity];
            if (frame.next < entity.references.size()) {
                const int next = entity.references[frame.next++];
                if (entities_[next].state == 1) {
                    *why = DecoderFailure::kSvgXml;  // the reader refuses such a loop too
                    return false;
                }
                if (entities_[next].state == 0) {
                    entities_[next].state = 1;
                    stack.push_back({next});
                }
                continue;
            }
            Count total = entity.text.size();
            for (const int reference : entity.references)
                total = Add(total, entities_[reference].expansion);
            if (total > kMaxSvgEntityExpansion) {
                *why = DecoderFailure::kSvgEntityExpansion;
                return false;
            }
            entity.expansion = total;
            entity.state = 2;
            stack.pop_back();
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Style sheets and url(...).

enum class CssVerdict { kClean, kImport, kExternal };

bool IsCssNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Decodes the escape whose backslash is at i onto out; i moves past it.
void ReadCssEscape(QStringView css, qsizetype& i, QString& out) {
    ++i;
    char32_t value = 0;
    int digits = 0;
    while (i < css.size() && digits < 6 && HexValue(css[i]) >= 0) {
        value = value * 16 + static_cast<char32_t>(HexValue(css[i++]));
        ++digits;
    }
    if (digits > 0) {
        if (i < css.size() && css[i].isSpace()) ++i;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
        out += QString::fromUcs4(&value, 1);
    } else if (i < css.size()) {
        if (css[i] != u'\n') out += css[i];
        ++i;
    }
}

// Reads a CSS name at i, escapes decoded, in lower case.
QString ReadCssName(QStringView css, qsizetype& i) {
    QString name;
    while (i < css.size()) {
        if (css[i] == u'\\') {
            ReadCssEscape(css, i, name);
        } else if (IsCssNameChar(css[i])) {
            name += css[i++];
        } else {
            break;
        }
    }
    return name.toLower();
}

// Reads the argument of url( at i, escapes decoded, trimmed.
QString ReadCssUrl(QStringView css, qsizetype& i) {
    QString url;
    while (i < css.size() && css[i].isSpace()) ++i;
    const bool quoted = i < css.size() && (css[i] == u'"' || css[i] == u'\'');
    const QChar close = quoted ? css[i++] : QChar(u')');
    while (i < css.size() && css[i] != close) {
        if (css[i] == u'\\') {
            ReadCssEscape(css, i, url);
        } else {
            url += css[i++];
        }
    }
    if (i < css.size()) ++i;
    return url.trimmed();
}

// Looks through CSS (a style sheet, a style attribute or any attribute's
// value) for @import (when atRules) and for url(...) or src(...) pointing
// anywhere but into the document; the ids of those that do are added to
// fragments.
CssVerdict ScanCss(QStringView css, bool atRules, std::vector<QString>* fragments) {
    qsizetype i = 0;
    while (i < css.size()) {
        const QChar c = css[i];
        if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            const qsizetype end = css.indexOf(u"*/", i + 2);
            if (end < 0) return CssVerdict::kClean;
            i = end + 2;
        } else if (c == u'"' || c == u'\'') {
            // A string is passed over whole: what it holds is no comment.
            for (++i; i < css.size() && css[i] != c; ++i)
                if (css[i] == u'\\') ++i;
            ++i;
        } else if (c == u'@') {
            ++i;
            if (atRules && ReadCssName(css, i) == QLatin1String("import"))
                return CssVerdict::kImport;
        } else if (IsCssNameChar(c) || c == u'\\') {
            const QString name = ReadCssName(css, i);
            if (name.isEmpty()) {
                ++i;
                continue;
            }
            if (i < css.size() && css[i] == u'(' &&
                (name == QLatin1String("url") || name == QLatin1String("src"))) {
                ++i;
                const QString url = ReadCssUrl(css, i);
                if (url.isEmpty()) continue;
                if (!url.startsWith(u'#')) return CssVerdict::kExternal;
                if (fragments) fragments->push_back(url.mid(1));
            }
        } else {
            ++i;
        }
    }
    return CssVerdict::kClean;
}

// ---------------------------------------------------------------------------
// Geometry: points and outline lengths, in the element's user units.

struct NumberReader {
    QStringView text;
    qsizetype i = 0;

    void SkipSeparators() {
        while (i < text.size() && (text[i].isSpace() || text[i] == u',')) ++i;
    }
    bool AtEnd() {
        SkipSeparators();
        return i >= text.size();
    }
    // An SVG number: sign, digits, a fraction, an exponent.
    bool Number(double& value) {
        SkipSeparators();
        const qsizetype start = i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
        bool digits = false;
        while (i < text.size() && text[i].isDigit()) ++i, digits = true;
        if (i < text.size() && text[i] == u'.') {
            ++i;
            while (i < text.size() && text[i].isDigit()) ++i, digits = true;
        }
        if (!digits) {
            i = start;
            return false;
        }
        if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
            qsizetype e = i + 1;
            if (e < text.size() && (text[e] == u'+' || text[e] == u'-')) ++e;
            if (e < text.size() && text[e].isDigit()) {
                while (e < text.size() && text[e].isDigit()) ++e;
                i = e;
            }
        }
        // Numbers longer than this are read from their first characters, as
        // far as a count of points and a bound on lengths go.
        char ascii[64];
        const qsizetype length = std::min<qsizetype>(i - start, sizeof ascii);
        for (qsizetype k = 0; k < length; ++k)
            ascii[k] = static_cast<char>(text[start + k].unicode());
        const char* first = ascii + (ascii[0] == '+' ? 1 : 0);
        if (std::from_chars(first, ascii + length, value).ec != std::errc()) value = 0;
        return true;
    }
    // An arc's flag: one character, 0 or 1.
    bool Flag(double& value) {
        SkipSeparators();
        if (i >= text.size() || (text[i] != u'0' && text[i] != u'1')) return false;
        value = text[i++] == u'1' ? 1 : 0;
        return true;
    }
};

struct Outline {
    Count points = 0;
    double length = 0;         // in user units
    double percentLength = 0;  // and in hundredths of the viewport's larger side
};

double Distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

// A polygon's or polyline's points attribute.
Outline PointsOutline(QStringView points, bool closed) {
    Outline out;
    NumberReader r{points};
    double x = 0, y = 0, firstX = 0, firstY = 0, px = 0, py = 0;
    while (r.Number(x) && r.Number(y)) {
        if (out.points == 0) {
            firstX = x;
            firstY = y;
        } else {
            out.length += Distance(px, py, x, y);
        }
        px = x;
        py = y;
        ++out.points;
    }
    if (closed && out.points > 1) out.length += Distance(px, py, firstX, firstY);
    return out;
}

// A path's d attribute, read as the renderer reads it, up to its first
// error. A curve is never longer than its control polygon, an arc than its
// chord and a full turn of its larger radius.
Outline PathOutline(QStringView d) {
    Outline out;
    NumberReader r{d};
    QChar command;
    double x = 0, y = 0, startX = 0, startY = 0, controlX = 0, controlY = 0;
    QChar previous;
    while (!r.AtEnd()) {
        const QChar c = d[r.i];
        if (c.isLetter()) {
            command = c;
            ++r.i;
            if (command == u'z' || command == u'Z') {
                out.length += Distance(x, y, startX, startY);
                x = startX;
                y = startY;
                previous = command;
                continue;
            }
        } else if (command.isNull() || command == u'z' || command == u'Z') {
            break;
        }
        const bool relative = command.isLower();
        const char16_t kind = command.toLower().unicode();
        const double ox = relative ? x : 0, oy = relative ? y : 0;
        double a[7] = {};
        int need = 0;
        switch (kind) {
            case u'm':
            case u'l':
            case u't': need = 2; break;
            case u'h':
            case u'v': need = 1; break;
            case u'c': need = 6; break;
            case u's':
            case u'q': need = 4; break;
            case u'a': need = 7; break;
            default: return out;
        }
        bool ok = true;
        for (int k = 0; k < need && ok; ++k)
            ok = kind == u'a' && (k == 3 || k == 4) ? r.Flag(a[k]) : r.Number(a[k]);
        if (!ok) break;
        double nx = x, ny = y;
        switch (kind) {
            case u'm':
                nx = ox + a[0];
                ny = oy + a[1];
                startX = nx;
                startY = ny;
                // Further pairs are lines.
                command = relative ? QChar(u'l') : QChar(u'L');
                out.points += 1;
                break;
            case u'l':
                nx = ox + a[0];
                ny = oy + a[1];
                out.length += Distance(x, y, nx, ny);
                out.points += 1;
                break;
            case u'h':
                nx = ox + a[0];
                out.length += std::abs(nx - x);
                out.points += 1;
                break;
            case u'v':
                ny = oy + a[0];
                out.length += std::abs(ny - y);
                out.points += 1;
                break;
            case u'c':
                nx = ox + a[4];
                ny = oy + a[5];
                out.length += Distance(x, y, ox + a[0], oy + a[1]) +
                              Distance(ox + a[0], oy + a[1], ox + a[2], oy + a[3]) +
                              Distance(ox + a[2], oy + a[3], nx, ny);
                controlX = ox + a[2];
                controlY = oy + a[3];
                out.points += 3;
                break;
            case u's': {
                const QChar p = previous.toLower();
                const double cx = p == u'c' || p == u's' ? 2 * x - controlX : x;
                const double cy = p == u'c' || p == u's' ? 2 * y - controlY : y;
                nx = ox + a[2];
                ny = oy + a[3];
                out.length += Distance(x, y, cx, cy) + Distance(cx, cy, ox + a[0], oy + a[1]) +
                              Distance(ox + a[0], oy + a[1], nx, ny);
                controlX = ox + a[0];
                controlY = oy + a[1];
                out.points += 3;
                break;
            }
            case u'q':
                nx = ox + a[2];
                ny = oy + a[3];
                out.length +=
                    Distance(x, y, ox + a[0], oy + a[1]) + Distance(ox + a[0], oy + a[1], nx, ny);
                controlX = ox + a[0];
                controlY = oy + a[1];
                out.points += 3;
                break;
            case u't': {
                const QChar p = previous.toLower();
                const double cx = p == u'q' || p == u't' ? 2 * x - controlX : x;
                const double cy = p == u'q' || p == u't' ? 2 * y - controlY : y;
                nx = ox + a[0];
                ny = oy + a[1];
                out.length += Distance(x, y, cx, cy) + Distance(cx, cy, nx, ny);
                controlX = cx;
                controlY = cy;
                out.points += 3;
                break;
            }
            case u'a':
                nx = ox + a[5];
                ny = oy + a[6];
                out.length +=
                    Distance(x, y, nx, ny) + 2 * M_PI * std::max(std::abs(a[0]), std::abs(a[1]));
                // The renderer draws an arc as up to five cubic curves.
                out.points += 15;
                break;
        }
        previous = kind == u'm' ? QChar(u'm') : command;
        x = nx;
        y = ny;
    }
    return out;
}

// A length attribute in user units; with %, *percent holds the percentage
// instead. Unknown units count as user units.
double Length(QStringView text, double* percent) {
    NumberReader r{text};
    double value = 0;
    if (!r.Number(value)) return 0;
    const QStringView unit = text.mid(r.i).trimmed();
    if (unit == u"%") {
        *percent += std::abs(value) / 100;
        return 0;
    }
    double scale = 1;
    if (unit == u"in")
        scale = 96;
    else if (unit == u"cm")
        scale = 96 / 2.54;
    else if (unit == u"mm")
        scale = 96 / 25.4;
    else if (unit == u"Q")
        scale = 96 / 101.6;
    else if (unit == u"pt")
        scale = 96.0 / 72;
    else if (unit == u"pc")
        scale = 16;
    return std::abs(value) * scale;
}

// The outline of a basic shape from its attributes.
Outline ShapeOutline(QStringView element, const QXmlStreamAttributes& attributes) {
    Outline out;
    double percent = 0;
    const auto length = [&](const char* name) {
        return Length(attributes.value(QLatin1String(name)), &percent);
    };
    if (element == u"line") {
        // Each coordinate's size: never less than the line's length.
        out.length = length("x1") + length("y1") + length("x2") + length("y2");
        out.points = 2;
    } else if (element == u"rect") {
        out.length = 2 * (length("width") + length("height"));
        out.points = 4;
    } else if (element == u"circle") {
        out.length = 2 * M_PI * length("r");
        percent *= 2 * M_PI;
        out.points = 12;
    } else if (element == u"ellipse") {
        out.length = 2 * M_PI * std::max(length("rx"), length("ry"));
        percent *= 2 * M_PI;
        out.points = 12;
    } else if (element == u"polygon" || element == u"polyline") {
        return PointsOutline(attributes.value(QLatin1String("points")), element == u"polygon");
    } else if (element == u"path" || element == u"glyph" || element == u"missing-glyph") {
        return PathOutline(attributes.value(QLatin1String("d")));
    } else {
        return out;
    }
    out.percentLength = percent * (element == u"rect" ? 2 : 1);
    return out;
}

// Dash segments per user unit that a stroke-dasharray value makes; 0 for a
// solid line, -1 when the value says nothing (the parent's holds).
double DashDensity(QStringView value) {
    value = value.trimmed();
    if (value.isEmpty() || value == u"inherit") return -1;
    if (value == u"none") return 0;
    NumberReader r{value};
    double sum = 0;
    int count = 0;
    while (!r.AtEnd()) {
        double percent = 0;
        const qsizetype start = r.i;
        qsizetype end = start;
        while (end < value.size() && !value[end].isSpace() && value[end] != u',') ++end;
        const double length = Length(value.mid(start, end - start), &percent);
        // A percentage of the viewport counts as that many hundredths of a
        // unit, which can only overstate the dashes.
        sum += length + percent;
        ++count;
        r.i = end;
    }
    if (count == 0 || !(sum > 0)) return 0;
    if (count % 2 == 1) {
        count *= 2;
        sum *= 2;
    }
    return (count / 2) / sum;
}

// The dash pattern an element's own attribute or style sets, as DashDensity.
double OwnDashDensity(const QXmlStreamAttributes& attributes) {
    const QStringView style = attributes.value(QLatin1String("style"));
    if (style.contains(u"stroke-dasharray")) {
        static const QRegularExpression declaration(
            QStringLiteral("stroke-dasharray\\s*:\\s*([^;]*)"));
        QRegularExpressionMatchIterator it = declaration.globalMatch(style);
        double density = -1;
        while (it.hasNext()) density = DashDensity(it.next().capturedView(1));
        if (density >= 0) return density;
    }
    return DashDensity(attributes.value(QLatin1String("stroke-dasharray")));
}

// The largest dash density any stroke-dasharray of a style sheet sets.
double StyleSheetDashDensity(QStringView css) {
    static const QRegularExpression declaration(
        QStringLiteral("stroke-dasharray\\s*:\\s*([^;}]*)"));
    double density = 0;
    QRegularExpressionMatchIterator it = declaration.globalMatch(css);
    while (it.hasNext()) density = std::max(density, DashDensity(it.next().capturedView(1)));
    return density;
}

// ---------------------------------------------------------------------------
// The document.

struct Element {
    int parent = -1;
    int references = 0;  // first reference in Document::references
    int referenceCount = 0;
    Count points = 0;
    double length = 0, percentLength = 0;
    double dashDensity = 0;  // in force from the element and its ancestors
};

class Document {
  public:
    Document(Budget& budget, int level) : budget_(budget), level_(level) {}
    std::optional<SvgRoot> Check(QByteArray& document, DecoderFailure* why);

  private:
    bool Refuse(DecoderFailure failure) {
        why_ = failure;
        return false;
    }
    bool CheckEntities(std::string_view text);
    bool ReadElements(const QByteArray& document);
    bool StartElement(QXmlStreamReader& reader);
    bool CheckImage(QStringView href);
    bool CheckStyleSheet(QStringView css);
    int NameIndex(QStringView name);
    bool Follow();

    Budget& budget_;
    const int level_;
    DecoderFailure why_ = DecoderFailure::kSvgXml;
    Entities entities_;
    std::optional<SvgRoot> root_;

    std::vector<Element> elements_;
    std::vector<int> stack_;                  // open elements
    std::vector<int> references_;             // names referred to, by element
    QHash<QString, int> names_;               // id or reference → its number
    std::vector<std::pair<int, int>> named_;  // per name: its first and last element
    std::vector<QString> fragments_;
    double styleSheetDashes_ = 0;
    double viewBoxSide_ = 0;
    bool inStyle_ = false;
    QString styleText_;
};

int Document::NameIndex(QStringView name) {
    QString key = name.toString();
    const auto it = names_.constFind(key);
    if (it != names_.cend()) return it.value();
    const int index = static_cast<int>(named_.size());
    names_.insert(std::move(key), index);
    named_.emplace_back(-1, -1);
    return index;
}

bool Document::CheckEntities(std::string_view text) {
    if (!entities_.ReadProlog(text, &why_)) return false;
    if (entities_.Empty()) return true;
    Count total = budget_.expansion;
    bool over = false;
    ForEachReference(text.substr(entities_.BodyStart()), [&](std::string_view name) {
        total = Add(total, entities_.Expansion(name));
        over |= total > kMaxSvgEntityExpansion;
    });
    if (over) return Refuse(DecoderFailure::kSvgEntityExpansion);
    budget_.expansion = total;
    return true;
}

bool Document::CheckStyleSheet(QStringView css) {
    switch (ScanCss(css, true, nullptr)) {
        case CssVerdict::kImport: return Refuse(DecoderFailure::kSvgStyleSheet);
        case CssVerdict::kExternal: return Refuse(DecoderFailure::kSvgExternalFile);
        case CssVerdict::kClean: break;
    }
    styleSheetDashes_ = std::max(styleSheetDashes_, StyleSheetDashDensity(css));
    return true;
}

// An image's picture: a data: URL, decoded as the renderer decodes it, that
// holds a raster picture or an SVG document passing these same checks.
bool Document::CheckImage(QStringView href) {
    const QStringView url = href.trimmed();
    if (url.isEmpty()) return true;
    if (!url.startsWith(u"data:")) return Refuse(DecoderFailure::kSvgExternalFile);
    QByteArray data;
    const qsizetype base64 = url.lastIndexOf(u"base64,");
    if (base64 >= 0) {
        data = QByteArray::fromBase64(url.mid(base64 + 7).toLatin1());
    } else {
        const qsizetype comma = url.indexOf(u',');
        if (comma >= 0) data = QByteArray::fromPercentEncoding(url.mid(comma + 1).toUtf8());
    }
    if (data.isEmpty()) return true;
    const std::optional<PictureFormat> format =
        SniffPictureFormat(std::string_view(data.constData(), static_cast<size_t>(data.size()))
                               .substr(0, kSniffLength));
    // Raster data: no XML document starts as these do, so Qt's SVG plugin,
    // asked first, never takes them.
    if (format && IsRasterFormat(*format)) return true;
    // Qt's image plugin draws any other content that looks like SVG, and
    // inflates gzip-compressed documents without a bound; no editor writes
    // a compressed document into a data: URL.
    if (data.startsWith("\x1f\x8b")) return Refuse(DecoderFailure::kSvgEmbeddedImage);
    if (level_ + 1 >= kMaxSvgDocumentNesting) return Refuse(DecoderFailure::kSvgNestedDocuments);
    Document inner(budget_, level_ + 1);
    if (inner.Check(data, &why_)) return true;
    if (why_ == DecoderFailure::kSvgXml || why_ == DecoderFailure::kSvgNotSvg)
        why_ = DecoderFailure::kSvgEmbeddedImage;
    return false;
}

bool Document::StartElement(QXmlStreamReader& reader) {
    const QStringView name = reader.name();
    const QXmlStreamAttributes attributes = reader.attributes();
    if (!root_) {
        if (reader.qualifiedName() != QLatin1String("svg"))
            return Refuse(DecoderFailure::kSvgNotSvg);
        root_ = SvgRoot{attributes.value(QLatin1String("width")).toString(),
                        attributes.value(QLatin1String("height")).toString()};
    }
    if (static_cast<int>(stack_.size()) >= kMaxSvgNesting)
        return Refuse(DecoderFailure::kSvgNesting);
    if (elements_.size() >= kMaxSvgDrawnElements) return Refuse(DecoderFailure::kSvgDrawnElements);

    Element element;
    element.parent = stack_.empty() ? -1 : stack_.back();
    element.references = static_cast<int>(references_.size());
    const double own = OwnDashDensity(attributes);
    element.dashDensity = own >= 0              ? own
                          : element.parent >= 0 ? elements_[element.parent].dashDensity
                                                : 0;
    const int index = static_cast<int>(elements_.size());

    for (const QXmlStreamAttribute& attribute : attributes) {
        const QStringView value = attribute.value();
        if (attribute.isDefault()) {
            // Given by the document type to every element of the kind.
            budget_.expansion = Add(budget_.expansion, static_cast<Count>(value.size()));
            if (budget_.expansion > kMaxSvgEntityExpansion)
                return Refuse(DecoderFailure::kSvgEntityExpansion);
        }
        const QStringView attributeName = attribute.name();
        if (attributeName == u"href") {
            // Any prefix, and none: Qt reads xlink:href, later versions href too.
            if (name == u"image") {
                if (!CheckImage(value)) return false;
            } else if (name != u"a") {
                // A link's target is never loaded; everything else that
                // names another element draws it or takes its properties.
                const QStringView target = value.trimmed();
                if (target.isEmpty()) continue;
                if (!target.startsWith(u'#')) return Refuse(DecoderFailure::kSvgExternalFile);
                references_.push_back(NameIndex(target.mid(1)));
            }
            continue;
        }
        if ((attributeName == u"id") && !value.isEmpty()) {
            std::pair<int, int>& named = named_[NameIndex(value)];
            if (named.first < 0) named.first = index;
            named.second = index;
        }
        if (value.contains(u'(')) {
            fragments_.clear();
            if (ScanCss(value, false, &fragments_) != CssVerdict::kClean)
                return Refuse(DecoderFailure::kSvgExternalFile);
            for (const QString& fragment : fragments_) references_.push_back(NameIndex(fragment));
        }
        if (attributeName == u"viewBox") {
            NumberReader r{value};
            double v[4] = {};
            if (r.Number(v[0]) && r.Number(v[1]) && r.Number(v[2]) && r.Number(v[3]))
                viewBoxSide_ = std::max({viewBoxSide_, std::abs(v[2]), std::abs(v[3])});
        }
    }
    element.referenceCount = static_cast<int>(references_.size()) - element.references;

    const Outline outline = ShapeOutline(name, attributes);
    if (outline.points > kMaxSvgShapePoints) return Refuse(DecoderFailure::kSvgPoints);
    element.points = outline.points;
    element.length = outline.length;
    element.percentLength = outline.percentLength;

    elements_.push_back(element);
    stack_.push_back(index);
    if (name == u"style") {
        inStyle_ = true;
        styleText_.clear();
    }
    return true;
}

bool Document::ReadElements(const QByteArray& document) {
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);  // as the renderer reads it
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
                // The reader's own view of the entities: none may be
                // external, and none unknown to the count above.
                for (const QXmlStreamEntityDeclaration& entity : reader.entityDeclarations()) {
                    if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty() ||
                        !entity.notationName().isEmpty())
                        return Refuse(DecoderFailure::kSvgExternalEntity);
                    if (!entities_.Declared(entity.name().toUtf8().toStdString()))
                        return Refuse(DecoderFailure::kSvgXml);
                }
                break;
            case QXmlStreamReader::ProcessingInstruction:
                if (reader.processingInstructionTarget().compare(QLatin1String("xml-stylesheet"),
                                                                 Qt::CaseInsensitive) == 0)
                    return Refuse(DecoderFailure::kSvgStyleSheet);
                break;
            case QXmlStreamReader::StartElement:
                if (!StartElement(reader)) return false;
                break;
            case QXmlStreamReader::Characters:
                if (inStyle_) {
                    // The renderer reads each piece of text as a style sheet
                    // of its own; the whole is looked at too.
                    if (!CheckStyleSheet(reader.text())) return false;
                    styleText_ += reader.text();
                }
                break;
            case QXmlStreamReader::EndElement:
                if (inStyle_ && reader.name() == u"style") {
                    inStyle_ = false;
                    if (!CheckStyleSheet(styleText_)) return false;
                }
                if (!stack_.empty()) stack_.pop_back();
                break;
            default: break;
        }
    }
    if (reader.hasError() || !root_) {
        // Bytes that break off before any element are no SVG document at all.
        return Refuse(root_ ? DecoderFailure::kSvgXml : DecoderFailure::kSvgNotSvg);
    }
    return true;
}

// Follows every reference: each element's nesting, reference chain,
// elements, points and dashes counted with everything it draws, its
// children's and its references' included.
bool Document::Follow() {
    const int n = static_cast<int>(elements_.size());
    // Edges: children, then references (to the first and the last element
    // of the name: renderers keep one or the other).
    std::vector<int> childCount(n + 1, 0);
    for (const Element& e : elements_)
        if (e.parent >= 0) ++childCount[e.parent];
    std::vector<int> firstChild(n + 1, 0);
    for (int i = 0; i < n; ++i) firstChild[i + 1] = firstChild[i] + childCount[i];
    std::vector<int> children(firstChild[n]);
    {
        std::vector<int> fill(firstChild.begin(), firstChild.end() - 1);
        for (int i = 0; i < n; ++i)
            if (elements_[i].parent >= 0) children[fill[elements_[i].parent]++] = i;
    }

    // The dash pattern in force where an element is drawn through a
    // reference is the referring element's: the largest of them counts for
    // everything inside a referred element.
    std::vector<char> referred(n, 0);
    double referringDashes = 0;
    for (int i = 0; i < n; ++i) {
        const Element& e = elements_[i];
        for (int r = 0; r < e.referenceCount; ++r) {
            const auto [first, last] = named_[references_[e.references + r]];
            if (first < 0) continue;
            referred[first] = referred[last] = 1;
            referringDashes = std::max(referringDashes, e.dashDensity);
        }
    }
    // Parents come before their children.
    for (int i = 0; i < n; ++i)
        if (elements_[i].parent >= 0 && referred[elements_[i].parent]) referred[i] = 1;
    // Percentages are of a viewport no larger than the largest picture or
    // the largest view box.
    const double percentBase = std::max(viewBoxSide_, 32768.0) * M_SQRT2;
    // The k-th edge of element i: a child, or a reference's first or last
    // element of the name; -1 for none.
    const auto edge = [&](int i, int k, bool* reference) {
        const int childTotal = childCount[i];
        *reference = k >= childTotal;
        if (!*reference) return children[firstChild[i] + k];
        const auto [first, last] =
            named_[references_[elements_[i].references + (k - childTotal) / 2]];
        if ((k - childTotal) % 2 == 0) return first;
        return last == first ? -1 : last;
    };

    struct Totals {
        int depth = 0;
        int chain = 0;
        Count drawn = 0, points = 0, dashes = 0;
    };
    std::vector<Totals> totals(n);
    std::vector<char> state(n, 0);  // 0 not yet, 1 being followed, 2 done
    struct Frame {
        int element;
        int next = 0;  // children first, then two targets per reference
    };
    std::vector<Frame> stack;
    for (int start = 0; start < n; ++start) {
        if (state[start] != 0) continue;
        stack.push_back({start});
        state[start] = 1;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const int i = frame.element;
            const Element& e = elements_[i];
            const int edges = childCount[i] + 2 * e.referenceCount;
            bool reference = false;
            if (frame.next < edges) {
                const int target = edge(i, frame.next++, &reference);
                if (target < 0) continue;
                if (state[target] == 1) return Refuse(DecoderFailure::kSvgReferenceChain);
                if (state[target] == 0) {
                    state[target] = 1;
                    stack.push_back({target});
                }
                continue;
            }
            // All its edges are done: its totals.
            Totals t;
            double density = std::max(e.dashDensity, styleSheetDashes_);
            if (referred[i]) density = std::max(density, referringDashes);
            t.points = e.points;
            t.dashes = CountOf((e.length + e.percentLength * percentBase) * density);
            t.drawn = 1;
            for (int k = 0; k < edges; ++k) {
                const int target = edge(i, k, &reference);
                if (target < 0) continue;
                const Totals& c = totals[target];
                t.depth = std::max(t.depth, c.depth);
                t.chain = std::max(t.chain, c.chain + (reference ? 1 : 0));
                t.drawn = Add(t.drawn, c.drawn);
                t.points = Add(t.points, c.points);
                t.dashes = Add(t.dashes, c.dashes);
            }
            t.depth += 1;
            if (t.depth > kMaxSvgNesting) return Refuse(DecoderFailure::kSvgNesting);
            if (t.chain > kMaxSvgReferenceChain) return Refuse(DecoderFailure::kSvgReferenceChain);
            if (Add(t.drawn, budget_.drawn) > kMaxSvgDrawnElements)
                return Refuse(DecoderFailure::kSvgDrawnElements);
            if (Add(t.points, budget_.points) > kMaxSvgPoints)
                return Refuse(DecoderFailure::kSvgPoints);
            if (Add(t.dashes, budget_.dashes) > kMaxSvgDashes)
                return Refuse(DecoderFailure::kSvgDashes);
            totals[i] = t;
            state[i] = 2;
            stack.pop_back();
        }
    }
    if (n > 0) {
        budget_.drawn = Add(budget_.drawn, totals[0].drawn);
        budget_.points = Add(budget_.points, totals[0].points);
        budget_.dashes = Add(budget_.dashes, totals[0].dashes);
    }
    return true;
}

std::optional<SvgRoot> Document::Check(QByteArray& document, DecoderFailure* why) {
    const bool ok = [&] {
        // Documents inside images reach the renderer as they are.
        if (!ToUtf8(document, level_ == 0))
            return Refuse(level_ == 0 ? DecoderFailure::kSvgXml
                                      : DecoderFailure::kSvgEmbeddedImage);
        const std::string_view text(document.constData(), static_cast<size_t>(document.size()));
        return CheckEntities(text) && ReadElements(document) && Follow();
    }();
    if (!ok) {
        *why = why_;
        return std::nullopt;
    }
    return root_;
}

}  // namespace

std::optional<SvgRoot> CheckSvgDocument(QByteArray& document, DecoderFailure* why) {
    Budget budget;
    return Document(budget, 0).Check(document, why);
}

}  // namespace kolvara
