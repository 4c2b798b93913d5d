#include "shell/FocusRingStyle.h"

#include "shell/Theme.h"

#include <QPainter>
#include <QWidget>

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    if (element != PE_FrameFocusRect) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Around a whole button, not just its text; elsewhere (rows of a list) around what is given.
    const bool button = widget && widget->inherits("QAbstractButton");
    const QRectF ring = QRectF(button ? widget->rect() : option->rect).adjusted(1, 1, -1, -1);
    const qreal radius = qMin<qreal>(ring.height() / 2, 18);
    Theme::paintFocusRing(*painter, ring, radius);
}
