/*
 * Shows the fixed codes from the console state as one tile per pack, followed by a line per
 * redemption. Drawing and changing are kept apart: refresh reads the store's packs and the console
 * state, while the revoking and deleting coroutines go through the store and then have the console
 * controller reload the list. The page does not edit the shared rows itself, so a change becomes
 * visible once that reload has replaced them.
 */
#include "admin/ui/CardAdminPage.h"

#include "admin/AdminRows.h"
#include "admin/ui/AdminPageParts.h"
#include "admin/ui/ConsoleController.h"
#include "admin/ui/ConsoleState.h"
#include "core/Async.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "shell/IconButton.h"
#include "shell/Icons.h"
#include "shell/KeyedSection.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoAppState.h"
#include "shell/PressOnce.h"
#include "shell/Theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

CardAdminPage::CardAdminPage(PelkoAppState& app, ConsoleController& console)
    : ScrollingPage(app), _console(console), _consoleState(app.consoleState()) {
    addPageHeading(column(), QStringLiteral("ADMIN / CARD MANAGEMENT"), QStringLiteral("发卡与卡密管理"),
                   QStringLiteral("商品固定卡密用于闲鱼自动发货：同一商品固定一张，任一账户只可兑换一次。钻石"
                                  "会员仅支持在线支付开通。"));
    column()->addWidget(_app._header(QStringLiteral("商品固定卡密"), QStringLiteral("刷新"),
                                     [this] { launch(_console._loadFixedCards(), "fixed code load"); }));
    _rows = new KeyedSection();
    column()->addWidget(_rows);
}

void CardAdminPage::refresh() {
    // The key has to hold everything the drawing below depends on: the loaded flag, the pack texts
    // and the full dump of each card with its nested redemptions. If a tile starts to show another
    // pack field, add it here too, or a change of that field alone leaves the key equal and the
    // old widgets in place.
    QByteArray key = _consoleState.fixedCardsLoaded ? "loaded\n" : "";
    // The separators keep neighbouring fields apart: game "ab" with title "c" gives a different
    // key from game "a" with title "bc".
    for (const Pack& pack : std::as_const(store().packs))
        key += (pack.id + QLatin1Char('\t') + pack.game + QLatin1Char('\t') + pack.title + QLatin1Char('\n'))
                   .toUtf8();
    for (const Json& card : std::as_const(_consoleState.fixedCards))
        key += QByteArray::fromStdString(card.dump()) + '\n';
    _rows->draw(key, [this](QVBoxLayout* into) {
        // Before the first load the card list is empty, so each pack gets the tile without
        // controls.
        for (const Pack& pack : std::as_const(store().packs))
            into->addWidget(_fixedCardTile(pack));
        if (!_consoleState.fixedCardsLoaded) return;
        for (const Json& card : std::as_const(_consoleState.fixedCards)) {
            auto redemptions = card.find("redemptions");
            // The end check has to come first, because the iterator may be dereferenced only when
            // the field exists. A card without a redemptions array adds no lines.
            if (redemptions == card.end() || !redemptions->is_array()) continue;
            for (const Json& redemption : *redemptions)
                into->addWidget(redemptionLine(card, redemption));
        }
    });
}

// Searches the list from the front and returns a copy. If two cards name the same pack, the later
// one gets no tile, though its redemptions are still listed by refresh.
std::optional<Json> CardAdminPage::_fixedCardFor(const QString& packId) const {
    for (const Json& card : std::as_const(_consoleState.fixedCards)) {
        if (textOf(card, "pack_id") == packId) return card;
    }
    return std::nullopt;
}

// Three outcomes: a pack without a card gets a bare tile, one with a card gets the show button,
// and only a card whose status is "active" gets the revoke button as well. A code with another
// status can therefore still be looked up.
QWidget* CardAdminPage::_fixedCardTile(const Pack& pack) {
    const std::optional<Json> card = _fixedCardFor(pack.id);
    const QString subtitle = card ? QStringLiteral("固定卡密已生成 · 已兑换 ") +
                                        textOf(*card, "redemption_count") + QStringLiteral(" 次")
                                  : QStringLiteral("尚未在商品编辑中生成固定卡密");
    auto* tile =
        new AdminRow(Icons::box, 0xFFFFFFFF, pack.game + QStringLiteral(" · ") + pack.title, subtitle);
    if (!card) return tile;
    QPushButton* show = iconButton(Icons::eye, QStringLiteral("显示卡密"));
    // The handlers below capture the code and the card by value, since a reload may replace the
    // list while the tile is still on screen.
    const QString code = textOf(*card, "code");
    connect(show, &QPushButton::clicked, this, [this, code] { launch(_showCode(code), "code dialog"); });
    tile->addControl(show);
    if (textOf(*card, "status") == QStringLiteral("active")) {
        QPushButton* revoke = binButton(QStringLiteral("作废固定卡密"));
        connect(revoke, &QPushButton::clicked, this, [this, card = *card, revoke] {
            launchFrom(revoke, _revokeFixedCard(card), "fixed code revocation");
        });
        tile->addControl(revoke);
    }
    return tile;
}

// Joins two levels of the data: the code comes from the card, the user name and time from the
// redemption nested in it.
QWidget* CardAdminPage::redemptionLine(const Json& card, const Json& redemption) {
    auto* line = new QWidget();
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(18, 2, 6, 2);
    row->setSpacing(12);
    auto* icon = new QLabel(Icons::history, line);
    icon->setFont(Theme::font(14));
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.54)));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto* title =
        new QLabel(textOf(card, "code") + QStringLiteral(" · ") + textOf(redemption, "username"), line);
    title->setObjectName(QStringLiteral("rowTitle"));
    title->setFont(Theme::font(13, 600));
    auto* subtitle = new QLabel(QStringLiteral("兑换记录：") + textOf(redemption, "redeemed_at"), line);
    subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    subtitle->setFont(Theme::font(11));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.54)));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    QPushButton* remove = binButton(QStringLiteral("删除本条兑换记录"));
    // Copied out now, because redemption is a reference into the loaded list and the click comes
    // after this call has returned.
    const QString redemptionId = textOf(redemption, "id");
    connect(remove, &QPushButton::clicked, this, [this, redemptionId, remove] {
        launchFrom(remove, _deleteFixedRedemption(redemptionId), "redemption deletion");
    });
    row->addWidget(remove);
    return line;
}

// Builds the dialog around the code and then waits on exec until it is finished. The label is made
// selectable by mouse and keyboard, which a QLabel is not by default, so the code can be copied
// from it.
QCoro::Task<> CardAdminPage::_showCode(QString code) {
    auto* dialog = new OverlayDialog(_app.navigatorKey);
    dialog->setObjectName(QStringLiteral("codeDialog"));
    dialog->setTitle(QStringLiteral("商品固定卡密"));
    auto* text = new QLabel(code, dialog->panel());
    text->setObjectName(QStringLiteral("codeText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(18);
    text->setFont(mono);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    dialog->content()->addWidget(text);
    QPushButton* close = iconButton(Icons::eyeOff, QStringLiteral("关闭"), "flat");
    close->setParent(dialog->panel());
    dialog->buttons()->addWidget(close);
    // With the dialog as context object the connection ends when the dialog is deleted.
    connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    co_await dialog->exec();
}

// Sends the card's id and, after success, reloads the list so that the tile follows the new
// status. A failure ends in a message and skips the reload. The card is a copy in the coroutine's
// frame, so it outlasts a redraw during the wait.
QCoro::Task<> CardAdminPage::_revokeFixedCard(Json card) {
    // The coroutine can resume after the page was deleted, so self must be tested before members
    // are used again after a co_await.
    QPointer<CardAdminPage> self(this);
    try {
        auto id = card.find("id");
        // A missing or non-text id is thrown into the catch below: it is reported like a failed
        // request, and nothing is sent.
        if (id == card.end() || !id->is_string())
            throw Failure(QStringLiteral("FormatException: 固定卡密的 id 不是文本。"));
        co_await store().revokeFixedProductCard(QString::fromStdString(id->get<std::string>()));
    } catch (const std::exception& e) {
        if (self) _app.showSnackBar(QStringLiteral("作废失败：") + textForm(e));
        co_return;
    }
    if (self) co_await _console._loadFixedCards();
}

// Runs the same course as the revocation. The reload is what removes the line, as both the
// redemptions and the card's count are drawn from the loaded rows.
QCoro::Task<> CardAdminPage::_deleteFixedRedemption(QString redemptionId) {
    QPointer<CardAdminPage> self(this);
    try {
        co_await store().deleteFixedRedemption(redemptionId);
    } catch (const std::exception& e) {
        if (self) _app.showSnackBar(QStringLiteral("删除兑换记录失败：") + textForm(e));
        co_return;
    }
    if (self) co_await _console._loadFixedCards();
}
