// The settings file parser: any bytes as the file's text, then the reads and
// writes the program makes. The bytes after the first NUL (which ends the
// text for the parser) name the section and key and pick the write.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "common/CodePage.h"
#include "components/IniFile.h"

namespace {

using kolvara::TSettingsFile;

// True when the last byte of s is a lead byte of code page 932 with nothing
// after it to complete the character.
bool EndsInLoneLeadByte(std::string_view s) {
    size_t i = 0;
    while (i < s.size())
        i += kolvara::codepage::IsLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
    return i > s.size();
}

// A name the program could use: the parser trims blanks and control bytes and
// splits at "=", so names holding those can never be found again; a name
// ending in half a character would swallow the "]" of its header.
bool UsableName(std::string_view name) {
    if (name.empty() || name.front() == ';' || name.front() == '[') return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == '=') return false;
    }
    return !EndsInLoneLeadByte(name);
}

// A written line "[" name "]" that does not read back as a header: the name
// read from a header such as "[\x83 ]" ends in a lone lead byte once trimmed.
bool HasUnreadableHeader(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        const std::string_view line = text.substr(pos, end - pos);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']' &&
            EndsInLoneLeadByte(line.substr(0, line.size() - 1)))
            return true;
        pos = end == std::string_view::npos ? text.size() : end + 2;
    }
    return false;
}

std::string_view NextPart(std::string_view& rest) {
    const size_t nul = rest.find('\0');
    const std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return part;
}

// Written out and read again, the content is the same. A section whose name
// ends in half a character cannot keep its header; after one more write the
// content no longer changes.
void CheckRoundTrip(const TSettingsFile& file) {
    std::string text = file.GetText();
    TSettingsFile again("");
    again.SetText(text);
    if (HasUnreadableHeader(text)) {
        text = again.GetText();
        again.SetText(text);
    }
    FUZZ_CHECK(again.GetText() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string_view rest = bytes;
    NextPart(rest);  // the text itself, which the parser ends at the NUL
    std::string_view section = NextPart(rest);
    std::string_view ident = NextPart(rest);
    const unsigned char flags = rest.empty() ? 0 : static_cast<unsigned char>(rest.front());
    if (!UsableName(section)) section = "General";
    if (!UsableName(ident)) ident = "Agree";

    // An empty path reads no file: the settings start empty.
    TSettingsFile file("");
    file.SetText(bytes);

    // Defaults only show through for a missing key or a value that is no integer.
    const bool readFalse = file.ReadBool(section, ident, false);
    const bool readTrue = file.ReadBool(section, ident, true);
    if (!file.FindValue(section, ident)) FUZZ_CHECK(!readFalse && readTrue);
    (void)file.ReadString(section, ident, "default");
    CheckRoundTrip(file);

    const bool value = (flags & 1) != 0;
    const bool deleteIfFalse = (flags & 2) != 0;
    file.WriteFlagOrDelete(section, ident, value, deleteIfFalse);
    if (!value && deleteIfFalse) {
        FUZZ_CHECK(!file.FindValue(section, ident));
    } else {
        FUZZ_CHECK(file.ReadBool(section, ident, !value) == value);
    }
    CheckRoundTrip(file);
    return 0;
}
