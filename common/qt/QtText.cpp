/*
 * Converts by way of UTF-16.
 */
#include "common/qt/QtText.h"

#include "common/CodePage.h"

namespace kolvara {

QString FromCp932(std::string_view cp932) {
    const std::u16string utf16 = codepage::Cp932ToUtf16(cp932);
    // The explicit length keeps zero characters inside the text.
    return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

}  // namespace kolvara
