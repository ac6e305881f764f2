#pragma once

#include <QFont>

#include "common/AppInfo.h"
#include "convert/TextMeasurer.h"

namespace kolvara {

// Maps the face name to an installed Japanese font where it is missing. Call
// once after the application object exists.
void InstallFontSubstitutions();
// The program's font: the face above at 12 pixels.
QFont ProgramFont();

// Measures strings with QFontMetrics: cx the horizontal advance, cy the height.
class FontMeasurer : public TextMeasurer {
  public:
    explicit FontMeasurer(QFont font) : font_(std::move(font)) {}
    Extent Measure(std::string_view cp932) const override;

  private:
    QFont font_;
};

}  // namespace kolvara
