#pragma once

#include <cstring>
#include <string>

#include "common/CodePage.h"
#include "convert/TextMeasurer.h"
#include "result/CharFormat.h"
#include "result/RichEditDocument.h"

namespace kolvara::test {

// Code page 932 bytes of a UTF-8 literal.
inline std::string Sjis(const std::string& utf8) { return *codepage::Utf8ToCp932(utf8); }

// The base format of a result document: the program's face at 12 pixels.
inline CharFormat2A ResultBaseFormat() {
    CharFormat2A f = ZeroCharFormat();
    f.cbSize = sizeof f;
    f.dwEffects = kCfeAutoColor | kCfeAutoBackColor;
    f.yHeight = 180;
    f.bCharSet = kShiftJisCharset;
    const std::string face = Sjis("ＭＳ Ｐゴシック");
    std::memcpy(f.szFaceName, face.data(), face.size());
    f.wWeight = 400;
    return f;
}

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
