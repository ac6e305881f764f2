#pragma once

#include <QImage>
#include <QWidget>

namespace kolvara {

// Shows a picture stretched to the whole widget, without keeping its aspect ratio.
class PreviewImage : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    void SetPicture(const QImage& image);
    const QImage& Picture() const { return image_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    QImage scaled_;
};

}  // namespace kolvara
