#pragma once

#include <QProxyStyle>

// The application's style with the client's own focus ring: a rounded white ring around the
// whole control that has the keyboard focus, in place of the platform's dotted rectangle.
class FocusRingStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};
