/*
 * Builds small widgets and texts the pages share, and asks yes/no questions. The header row and
 * the figure tile are made without a parent, so the caller has to put them into a layout or
 * otherwise own them. The yes/no question is a coroutine: it suspends while the overlay is open,
 * and the event loop keeps running.
 */
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/StackBelowWidth.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <cmath>

QWidget* PelkoAppState::_header(const QString& title, const std::optional<QString>& actionLabel,
                                std::function<void()> onAction) {
    auto* header = new QWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setObjectName(QStringLiteral("headerTitle"));
    titleLabel->setFont(Theme::font(19, 900));
    row->addWidget(titleLabel);
    row->addStretch();
    // No label means no button at all. A label without a callback still draws one, but disabled
    // and unconnected. The header is the connection's context, so the copied callback goes when
    // the header is deleted.
    if (actionLabel) {
        auto* action = new QPushButton(*actionLabel, header);
        action->setObjectName(QStringLiteral("headerAction"));
        Theme::setVariant(action, "flat");
        action->setEnabled(static_cast<bool>(onAction));
        if (onAction) connect(action, &QPushButton::clicked, header, [onAction] { onAction(); });
        row->addWidget(action, 0, Qt::AlignLeft | Qt::AlignVCenter);
        stackBelowWidth(header, row); // the action under the title on narrow windows
    }
    return header;
}

QWidget* PelkoAppState::_metric(const QString& value, const QString& label) {
    auto* tile = new QFrame();
    tile->setObjectName(QStringLiteral("metric"));
    // The selector names the tile because QLabel is a QFrame too; a plain QFrame rule would also
    // paint the background behind both labels.
    tile->setStyleSheet(QStringLiteral("QFrame#metric { background: %1; border-radius: 16px; }")
                            .arg(Theme::css(Theme::surface)));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(18, 12, 18, 12);
    column->setSpacing(2);
    auto* valueLabel = new QLabel(value, tile);
    valueLabel->setObjectName(QStringLiteral("metricValue"));
    valueLabel->setFont(Theme::font(21, 900));
    auto* nameLabel = new QLabel(label, tile);
    nameLabel->setFont(Theme::font(11));
    nameLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.54)));
    column->addWidget(valueLabel);
    column->addWidget(nameLabel);
    tile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return tile;
}

QString PelkoAppState::_money(double amount) {
    // 12.0 equals its floor and gives "12"; 12.5 gives "12.50". The test comes before rounding, so
    // 2.999 gives "3.00", not "3".
    if (amount == std::floor(amount)) return QString::number(static_cast<qlonglong>(amount));
    return QString::number(amount, 'f', 2);
}

QCoro::Task<bool> PelkoAppState::_confirm(QString title, QString message) {
    auto* dialog = new OverlayDialog(navigatorKey);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setTitle(title);
    dialog->addMessage(message);
    dialog->addCancelButton();
    QPushButton* confirm =
        dialog->addButton(QStringLiteral("确认"), "tonal", QStringLiteral("confirmButton"));
    connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
    // Only the confirm button finishes with 1. Cancelling or pressing the barrier gives 0, which
    // compares as false.
    co_return co_await dialog->exec() == 1;
}
