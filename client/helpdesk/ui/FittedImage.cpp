/*
 * Draws an image at the top left of the widget, never enlarged. Layout and painting share
 * fittedSize(), so the height reserved is the height drawn.
 */
#include "helpdesk/ui/FittedImage.h"

#include <QPainter>

FittedImage::FittedImage(QImage image, QWidget* parent) : QWidget(parent), _image(std::move(image)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize FittedImage::fittedSize(int width) const {
    if (_image.isNull() || width <= 0) return {0, 0};
    if (_image.width() <= width) return _image.size();
    // A 1200 x 800 image at width 600 becomes 600 x 400. The product is formed in 64 bits against
    // overflow, and qMax keeps a very flat image one pixel high.
    return {width, qMax(1, static_cast<int>(qint64(_image.height()) * width / _image.width()))};
}

int FittedImage::heightForWidth(int width) const {
    return fittedSize(width).height();
}

QSize FittedImage::sizeHint() const {
    return _image.size();
}

void FittedImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize size = fittedSize(width());
    painter.drawImage(QRect(QPoint(0, 0), size), _image);
}
