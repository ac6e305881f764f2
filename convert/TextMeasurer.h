#pragma once

#include <string_view>

#include "convert/GridMath.h"

namespace kolvara {

// Measures a code page 932 string drawn on one line in some font.
class TextMeasurer {
  public:
    virtual ~TextMeasurer() = default;
    virtual Extent Measure(std::string_view cp932) const = 0;
};

}  // namespace kolvara
