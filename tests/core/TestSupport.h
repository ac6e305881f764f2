#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "common/CodePage.h"
#include "convert/TextMeasurer.h"
#include "result/CharFormat.h"
#include "result/RichEditDocument.h"

namespace kolvara::test {

// Bytes as upper-case hexadecimal pairs, for messages that show them.
inline std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Code page 932 bytes of a UTF-8 literal.
inline std::string Sjis(const std::string& utf8) { return *codepage::Utf8ToCp932(utf8); }

// Measures every character as a fixed cell, like a monospaced font.
class FixedMeasurer : public TextMeasurer {
  public:
    FixedMeasurer(int32_t cx, int32_t cy) : cx_(cx), cy_(cy) {}
    Extent Measure(std::string_view cp932) const override {
        return {static_cast<int32_t>(codepage::Utf16LengthOfCp932(cp932)) * cx_, cy_};
    }

  private:
    int32_t cx_, cy_;
};

}  // namespace kolvara::test
