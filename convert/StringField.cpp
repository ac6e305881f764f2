/*
 * Converts typed text to code page 932, throwing when a character has no form there or the result
 * is too long.
 */
#include "convert/StringField.h"

#include "common/CodePage.h"
#include "common/Error.h"
#include "common/StrFormat.h"

namespace kolvara {

std::string StringFieldText(std::string_view utf8) {
    std::optional<std::string> cp932 = codepage::Utf8ToCp932(utf8);
    if (!cp932) {
        throw Error(StrFormat("使用文字「%.*s」には Shift_JIS で表せない文字が含まれています",
                              static_cast<int>(utf8.size()), utf8.data()));
    }
    // Counted in UTF-16 units, not bytes: ten double-byte characters take 20 bytes and still pass.
    if (codepage::Utf16LengthOfCp932(*cp932) > kMaxStringFieldChars) {
        throw Error(StrFormat("使用文字は %d 文字までです", kMaxStringFieldChars));
    }
    return std::move(*cp932);
}

}  // namespace kolvara
