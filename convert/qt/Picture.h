#pragma once

#include <QImage>
#include <QString>

#include "convert/Raster.h"

namespace kolvara {

// A decoded picture, already drawn on white (transparent parts are white), as
// the preview shows it and a run converts it. An empty picture is 0 × 0.
class Picture {
  public:
    Picture() = default;
    // image must be QImage::Format_RGB32.
    explicit Picture(QImage image);

    int32_t Width() const { return image_.width(); }
    int32_t Height() const { return image_.height(); }
    bool IsEmpty() const { return image_.isNull(); }
    const QImage& Image() const { return image_; }
    RasterView View() const;

  private:
    QImage image_;
};

}  // namespace kolvara
