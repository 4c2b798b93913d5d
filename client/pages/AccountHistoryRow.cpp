/*
 * Shows one history entry as an icon, two lines of text and a round delete button, with the texts
 * taken from the entry once, in the constructor. Whether the entry is pending chooses the icon's
 * glyph and colour. The row removes nothing itself: a click only calls onDelete, and whoever built
 * the row has to act on it.
 */
#include "pages/AccountHistoryRow.h"

#include "core/AccountHistoryTexts.h"
#include "shell/Icons.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr quint32 deleteButtonColor = 0xFF8E2433;
}

AccountHistoryRow::AccountHistoryRow(const Json& row, std::function<void()> onDelete, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("historyRow"));
    // Selected by object name because the labels inside are QFrames too and would otherwise match
    // the rule for background and corners.
    setStyleSheet(QStringLiteral("QFrame#historyRow { background: %1; border-radius: 16px; }")
                      .arg(Theme::css(Theme::surface)));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(18, 12, 14, 12);
    line->setSpacing(14);

    const bool pending = AccountHistoryTexts::pending(row);
    auto* icon = new QLabel(pending ? Icons::clock : Icons::check, this);
    icon->setObjectName(QStringLiteral("historyIcon"));
    icon->setProperty("pending", pending);
    icon->setFont(Theme::font(22, 700));
    icon->setStyleSheet(
        QStringLiteral("color: %1;").arg(Theme::css(pending ? Theme::membership : Theme::accent)));
    line->addWidget(icon);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto* title = new QLabel(AccountHistoryTexts::title(row), this);
    title->setObjectName(QStringLiteral("historyTitle"));
    title->setFont(Theme::font(14, 700));
    auto* subtitle = new QLabel(AccountHistoryTexts::subtitle(row), this);
    subtitle->setObjectName(QStringLiteral("historySubtitle"));
    subtitle->setFont(Theme::font(12));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.6)));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);

    auto* remove = new QPushButton(Icons::bin, this);
    remove->setObjectName(QStringLiteral("historyDelete"));
    remove->setToolTip(QStringLiteral("从我的记录中删除"));
    remove->setFont(Theme::font(16, 700));
    // The border radius of 20 below is half of these 40 pixels, which makes the button a circle;
    // change the two together.
    remove->setFixedSize(40, 40);
    remove->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 20px; "
                       "padding: 0; } QPushButton:hover { background: %2; }")
            .arg(Theme::css(deleteButtonColor), Theme::css(Theme::error)));
    // The lambda keeps its own copy of the callback, as the constructor's parameter is gone by the
    // time of a click.
    connect(remove, &QPushButton::clicked, this, [onDelete] { onDelete(); });
    line->addWidget(remove);
}
