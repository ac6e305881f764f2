// The advertisement list: any bytes as the downloaded text, split into
// entries, converted from EUC-JP as the fetch does, and every field of every
// entry taken apart as the ticker does.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "ads/AdList.h"
#include "ads/EucJp.h"
#include "ads/StringList.h"

namespace {

using namespace kolvara;

// Splitting at the delimiter and joining the fields again gives the entry.
// Each call walks the whole entry, so entries of many fields have only their
// first and last ones checked.
void CheckFields(char delimiter, const std::string& entry) {
    size_t delimiters = 0;
    for (const char c : entry) delimiters += c == delimiter ? 1 : 0;
    const int fields = static_cast<int>(delimiters) + 1;
    if (fields > 64) {
        FUZZ_CHECK(entry.starts_with(ExtractField(delimiter, entry, 1, false) + delimiter));
        FUZZ_CHECK(entry.ends_with(delimiter + ExtractField(delimiter, entry, fields, false)));
        FUZZ_CHECK(ExtractField(delimiter, entry, fields + 1, false).empty());
        return;
    }
    std::string joined;
    for (int n = 1; n <= fields; ++n) {
        const std::string field = ExtractField(delimiter, entry, n, false);
        const std::string trimmed = ExtractField(delimiter, entry, n, true);
        FUZZ_CHECK(field.find(trimmed) != std::string::npos);
        if (!trimmed.empty()) {
            FUZZ_CHECK(static_cast<unsigned char>(trimmed.front()) > 0x20);
            FUZZ_CHECK(static_cast<unsigned char>(trimmed.back()) > 0x20);
        }
        if (n > 1) joined += delimiter;
        joined += field;
    }
    FUZZ_CHECK(joined == entry);
    for (const int n : {fields + 1, 0, -1, INT_MIN, INT_MAX}) {
        FUZZ_CHECK(ExtractField(delimiter, entry, n, false).empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    StringList list = StringListFromText(text);
    for (const std::string& entry : list) {
        FUZZ_CHECK(entry.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    }
    // The text form reads back as the same list.
    FUZZ_CHECK(StringListFromText(StringListText(list)) == list);

    // The ticker splits each entry at TAB; any other delimiter works the same.
    const char other = size > 0 ? static_cast<char>(data[0]) : ',';
    for (const std::string& entry : list) {
        CheckFields('\t', entry);
        CheckFields(other, entry);
    }

    // EUC-JP to Shift_JIS never lengthens a line, except by the NUL that a
    // lead byte at its very end takes with it.
    for (const std::string& entry : list) {
        const std::string converted = EucToShiftJis(entry);
        FUZZ_CHECK(converted.size() <= entry.size() + 1);
    }
    // A converted list goes through the ticker the same way.
    EucToShiftJisLines(list);
    for (const std::string& entry : list) CheckFields('\t', entry);
    return 0;
}
