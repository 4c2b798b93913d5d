#include "shell/TopBar.h"

#include "core/Async.h"
#include "core/Store.h"
#include "shell/BuildingBlocks.h"
#include "shell/GlyphIcon.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"
#include "shell/Spinner.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>

namespace {

constexpr int iconSize = 16;
constexpr int searchMinimumWidth = 96;
constexpr int searchLeastWidth = 40; // the glass and a character, on the tightest wide rows
constexpr int roomyMargin = 28;
constexpr int denseMargin = 14;
constexpr int roomyPadding = 18; // the theme's horizontal button padding
constexpr int densePadding = 10;
constexpr int accountMinimumTextWidth = 48;
const QString signInText = QStringLiteral("登录 / 注册");

QPushButton* barButton(const char* variant, const QString& icon, QWidget* parent) {
    auto* button = new QPushButton(parent);
    Theme::setVariant(button, variant);
    const QColor color = Theme::color(Theme::accent);
    button->setIcon(glyphIcon(icon, color, iconSize));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(38); // keeps the pill shape when only the icon shows
    return button;
}

bool isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

TopBar::TopBar(PelkoAppState& app, QWidget* parent) : QWidget(parent), _app(app) {
    _row = new QHBoxLayout(this);
    _row->setSizeConstraint(QLayout::SetNoConstraint);
    _row->setContentsMargins(28, 18, 28, 12);
    _row->setSpacing(0);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("searchField"));
    _search->setPlaceholderText(QStringLiteral("搜索游戏、资源包或来源平台"));
    _search->setAccessibleName(QStringLiteral("搜索"));
    _search->addAction(glyphIcon(Icons::search, Theme::color(0xFFFFFFFF, 0.6), 18),
                       QLineEdit::LeadingPosition);
    _search->setMaximumWidth(540);
    _search->setMinimumWidth(searchMinimumWidth);
    _search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(_search, &QLineEdit::textEdited, this, [this](const QString& text) { onSearchEdited(text); });
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        _app.pageIndex = PageIndex::Explore;
        _app.setState();
    });
    _row->addWidget(_search, 1);
    _row->addSpacing(10);
    _row->addStretch(0); // takes what the field, at its widest, leaves

    // The badge takes its place (and the gap after it) only while the membership is active.
    _badgeSlot = new QWidget(this);
    auto* badgeRow = new QHBoxLayout(_badgeSlot);
    badgeRow->setContentsMargins(0, 0, 10, 0);
    _row->addWidget(_badgeSlot);

    _update = barButton("tonal", Icons::update, this);
    _update->setObjectName(QStringLiteral("updateButton"));
    connect(_update, &QPushButton::clicked, this, [this] { _openUpdate(); });
    _row->addWidget(_update);
    _afterUpdate = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    _row->addSpacerItem(_afterUpdate);

    _publish = barButton("outlined", Icons::update, this);
    _publish->setObjectName(QStringLiteral("publishButton"));
    connect(_publish, &QPushButton::clicked, this, &TopBar::publishUpdateRequested);
    _row->addWidget(_publish);
    _afterPublish = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    _row->addSpacerItem(_afterPublish);

    _refresh = barButton("tonal", Icons::refresh, this);
    _refresh->setObjectName(QStringLiteral("refreshButton"));
    connect(_refresh, &QPushButton::clicked, this, [this] { launch(_refreshCatalog(), "catalog refresh"); });
    _spinner = new Spinner(16, 2, _refresh);
    _spinner->hide();
    _row->addWidget(_refresh);
    _row->addSpacing(4);

    _account = barButton("outlined", Icons::login, this);
    _account->setObjectName(QStringLiteral("accountButton"));
    _accountText = signInText;
    connect(_account, &QPushButton::clicked, this, &TopBar::signInRequested);
    _row->addWidget(_account);
}

void TopBar::onSearchEdited(const QString& text) {
    // Clearing the field keeps the page and draws nothing; the list catches up at its next redraw.
    _app.searchQuery = text;
    if (!text.isEmpty()) {
        _app.pageIndex = PageIndex::Explore;
        _app.setState();
    }
}

void TopBar::refresh() {
    const Store& store = *_app.store;

    const bool member = store.memberActive();
    const QString badgeText = member ? store.memberBadgeText() : QString();
    if (!member && _badge) {
        delete _badge;
        _badge = nullptr;
    } else if (member && (!_badge || _badge->text() != badgeText)) {
        delete _badge;
        _badge = new Tag(badgeText, Icons::sparkle, Theme::membership, _badgeSlot);
        _badgeSlot->layout()->addWidget(_badge);
    }
    _badgeSlot->setVisible(member);

    const bool update = store.updateAvailable();
    _update->setVisible(update);
    if (update) {
        _updateText = QStringLiteral("发现 v") + *store.latestVersion;
        setLabel(_update, _updateText);
    }

    _publish->setVisible(store.adminToken.has_value());
    _afterUpdate->changeSize(update ? 6 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    _afterPublish->changeSize(_publish->isHidden() ? 0 : 6, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    _row->invalidate();
    setLabel(_publish, QStringLiteral("发布更新"));
    setLabel(_refresh, QStringLiteral("刷新目录"), QStringLiteral("刷新云端资源目录"));

    const bool loading = store.catalogLoading;
    _refresh->setEnabled(!loading);
    if (loading != !_spinner->isHidden()) {
        // While loading the arrow gives way to the spinner, which keeps its place.
        _refresh->setIcon(
            glyphIcon(loading ? QString() : Icons::refresh, Theme::color(Theme::accent), iconSize));
        _spinner->setVisible(loading);
    }
    if (loading) placeSpinner();

    const bool signedIn = store.username && store.accessToken;
    _account->setEnabled(!signedIn);
    _accountText = signedIn ? *store.username : signInText;
    if (signedIn) {
        setLabel(_account, *store.username);
        if (!_signedInShown)
            _account->setIcon(glyphIcon(Icons::verified, Theme::color(0xFFFFFFFF, 0.38), iconSize));
    } else {
        setLabel(_account, signInText);
        if (_signedInShown) _account->setIcon(glyphIcon(Icons::login, Theme::color(Theme::accent), iconSize));
    }
    _signedInShown = signedIn;
    fitRow();
}

void TopBar::setLabel(QPushButton* button, const QString& text, const QString& tooltip) {
    button->setText(_compact ? QString() : text);
    button->setToolTip(_compact ? text : tooltip);
    button->setAccessibleName(text); // whole, however the row shortens what it shows
}

int TopBar::neededWidth() const {
    const QMargins margins = _row->contentsMargins();
    int needed = margins.left() + margins.right() + _search->minimumWidth() + 10;
    for (QWidget* item :
         {static_cast<QWidget*>(_badgeSlot), static_cast<QWidget*>(_update), static_cast<QWidget*>(_publish),
          static_cast<QWidget*>(_refresh), static_cast<QWidget*>(_account)}) {
        if (!item->isHidden()) needed += item->sizeHint().width();
    }
    needed += (_update->isHidden() ? 0 : 6) + (_publish->isHidden() ? 0 : 6) + 6;
    return needed;
}

void TopBar::setDense(bool dense) {
    _dense = dense;
    const int margin = dense ? denseMargin : roomyMargin;
    _row->setContentsMargins(margin, 18, margin, 12);
    for (QPushButton* button : {_update, _publish, _refresh, _account}) {
        button->setStyleSheet(dense ? QStringLiteral("QPushButton { padding: 9px %1px; }").arg(densePadding)
                                    : QString());
    }
}

void TopBar::fitRow() {
    if (_fitting) return;
    _fitting = true;
    const int available = width();
    if (_compact) { // start again from the texts
        _compact = false;
        refresh();
    }
    _account->setText(_accountText);
    _account->setToolTip(QString());
    _search->setMinimumWidth(searchMinimumWidth);
    if (!_update->isHidden()) {
        _update->setText(_updateText);
        _update->setToolTip(QString());
    }

    int buttons = 0;
    for (QPushButton* button : {_update, _publish, _refresh, _account})
        buttons += button->isHidden() ? 0 : 1;
    const int denseSaving = 2 * (roomyMargin - denseMargin) + buttons * 2 * (roomyPadding - densePadding);
    const int roomyNeeded = neededWidth() + (_dense ? denseSaving : 0);
    const bool dense = roomyNeeded > available;
    if (dense != _dense) setDense(dense);

    if (const int over = neededWidth() - available; over > 0) {
        const QFontMetrics metrics = _account->fontMetrics();
        const int textWidth = qMax(accountMinimumTextWidth, metrics.horizontalAdvance(_accountText) - over);
        _account->setText(metrics.elidedText(_accountText, Qt::ElideRight, textWidth));
        _account->setToolTip(_accountText);
    }
    // Then the update button keeps at least its word, the version eliding.
    if (const int over = neededWidth() - available; over > 0 && !_update->isHidden()) {
        const QFontMetrics metrics = _update->fontMetrics();
        const int textWidth = qMax(metrics.horizontalAdvance(QStringLiteral("发现 v…")),
                                   metrics.horizontalAdvance(_updateText) - over);
        _update->setText(metrics.elidedText(_updateText, Qt::ElideRight, textWidth));
        _update->setToolTip(_updateText);
    }
    // Last, on a wide layout, the search field gives up room it does not need to be found
    // (the narrow layout turns the buttons to icons instead).
    if (const int over = neededWidth() - available; over > 0 && !_app.narrowLayout())
        _search->setMinimumWidth(qMax(searchLeastWidth, searchMinimumWidth - over));
    if (neededWidth() > available && _app.narrowLayout()) {
        _compact = true;
        setDense(false);
        refresh();
        // Icons alone may still not fit beside the field (every button shown on a phone-sized
        // window): the field gives up the rest rather than lie under the buttons.
        if (const int over = neededWidth() - available; over > 0)
            _search->setMinimumWidth(qMax(searchLeastWidth, searchMinimumWidth - over));
    }
    _fitting = false;
}

void TopBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != width()) fitRow();
    placeSpinner();
}

void TopBar::placeSpinner() {
    // The spinner stands where the refresh arrow is drawn: at the left of the centred label.
    const int textWidth = _refresh->fontMetrics().horizontalAdvance(_refresh->text());
    const int labelWidth = textWidth ? iconSize + 4 + textWidth : iconSize;
    const int x = (_refresh->width() - labelWidth) / 2;
    _spinner->move(qMax(0, x), (_refresh->height() - _spinner->height()) / 2);
}

QCoro::Task<> TopBar::_refreshCatalog() {
    QPointer<TopBar> self(this);
    Store* store = _app.store;
    co_await store->loadCloudCatalog();
    if (!self) co_return;
    if (store->catalogLoadFailed) {
        _app.showSnackBar(QStringLiteral("资源目录刷新失败，仍显示上次加载的目录。"));
        co_return;
    }
    try {
        co_await store->refreshAccount();
    } catch (const std::exception&) {
        co_return; // dropped without a message
    }
    if (self) _app.showSnackBar(QStringLiteral("已刷新资源目录与账户权益。"));
}

void TopBar::_openUpdate() {
    const QString url = _app.store->releaseUrl.value_or(QString());
    if (!isWebAddress(url)) {
        _app.showSnackBar(QStringLiteral("管理员尚未填写新版本下载链接。"));
        return;
    }
    _app.store->platform().openUrl(QUrl(url)); // a browser that fails to start is not reported
}
