#include "shell/PlainTextGuard.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

void PlainTextGuard::install() {
    static PlainTextGuard* guard = nullptr;
    if (guard) return;
    guard = new PlainTextGuard(qApp);
    qApp->installEventFilter(guard);
}

QString PlainTextGuard::plainToolTip(const QString& text) {
    // A tooltip has no text format of its own: escaped text inside a paragraph is rich text
    // that shows every character as typed.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

bool PlainTextGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish) {
        if (auto* label = qobject_cast<QLabel*>(watched)) label->setTextFormat(Qt::PlainText);
    } else if (event->type() == QEvent::ToolTip) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && !widget->toolTip().isEmpty()) {
            const auto* help = static_cast<QHelpEvent*>(event);
            QToolTip::showText(help->globalPos(), plainToolTip(widget->toolTip()), widget, QRect(),
                               widget->toolTipDuration());
            return true;
        }
    }
    return false;
}
