#include "app/PreviewImage.h"

#include <QPainter>

namespace kolvara {

void PreviewImage::SetPicture(const QImage& image) {
    image_ = image;
    scaled_ = QImage();
    update();
}

void PreviewImage::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    // Scaled once per picture and size: the full picture may be very large.
    if (scaled_.size() != size()) {
        scaled_ = image_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, scaled_);
}

}  // namespace kolvara
