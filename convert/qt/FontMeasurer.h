#pragma once

#include <QFont>

#include "convert/TextMeasurer.h"

namespace kolvara {

// Measures strings with QFontMetrics: cx the horizontal advance, cy the height.
class FontMeasurer : public TextMeasurer {
  public:
    explicit FontMeasurer(QFont font) : font_(std::move(font)) {}
    Extent Measure(std::string_view cp932) const override;

  private:
    QFont font_;
};

}  // namespace kolvara
