#pragma once

#include <QImage>
#include <QWidget>

// An image shown at its own size, or scaled down to the width it is given, keeping its proportions.
class FittedImage : public QWidget {
    Q_OBJECT

  public:
    explicit FittedImage(QImage image, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {1, 1}; }
    const QImage& image() const { return _image; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSize fittedSize(int width) const;
    QImage _image;
};
