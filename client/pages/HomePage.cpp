/*
 * Builds the landing page: a hero panel with a button to the explore page, a small grid of
 * featured packs and a tile for each source. The constructor creates the fixed parts, and
 * refresh() fills in what depends on the Store or on _app.t(). It works from a snapshot of the
 * last drawn state, so an unchanged catalog costs only a comparison. Both ways to the explore page
 * go through showExplore(), which sets the page index before it calls setState().
 */
#include "pages/HomePage.h"

#include "core/Store.h"
#include "pages/PackGrid.h"
#include "pages/SourceTile.h"
#include "shell/BuildingBlocks.h"
#include "shell/FlowLayout.h"
#include "shell/GlyphIcon.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"
#include "shell/StackBelowWidth.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int featuredCount = 3;

// The hero panel's rounded left-to-right gradient with its accent border.
class HeroPanel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Uses the width at paint time, so the gradient spans the panel after each resize.
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, Theme::color(Theme::heroStart));
        gradient.setColorAt(0.5, Theme::color(Theme::heroMiddle));
        gradient.setColorAt(1, Theme::color(Theme::heroEnd));
        painter.setBrush(gradient);
        painter.setPen(QPen(Theme::color(Theme::accent, 1.0 / 3), 1));
        // The half-pixel inset keeps the one-pixel border whole and sharp: in a panel 800 wide the
        // outline runs from 0.5 to 799.5, so the pen covers exactly the first and the last pixel
        // column. Without it, half of the line would fall outside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 28, 28);
    }
};

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // The transparent background lets the hero gradient show through behind the text.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::css(color)));
    return label;
}

} // namespace

HomePage::HomePage(PelkoAppState& app, PurchaseController& purchases, DownloadController& downloads)
    : ScrollingPage(app) {
    auto* hero = new HeroPanel(this);
    hero->setObjectName(QStringLiteral("heroPanel"));
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(32, 30, 32, 30);
    heroRow->setSpacing(24);
    auto* heroText = new QVBoxLayout();
    heroText->setSpacing(10);
    heroText->addWidget(new Label(QStringLiteral("AUTHORIZED RESOURCE HUB"), hero));
    auto* headline =
        textLabel(QStringLiteral("把资源交付\n变成一次干净的下载。"), Theme::font(34, 900), Qt::white, hero);
    headline->setObjectName(QStringLiteral("heroHeadline"));
    headline->setWordWrap(true);
    heroText->addWidget(headline);
    QLabel* strapline = textLabel(QStringLiteral("本地首版 · 权益验证 · 可恢复下载 · 管理后台"),
                                  Theme::font(13), Theme::color(0xFFFFFFFF, 0.7), hero);
    strapline->setWordWrap(true);
    heroText->addWidget(strapline);
    heroRow->addLayout(heroText, 1);
    _exploreButton = new QPushButton(hero);
    _exploreButton->setObjectName(QStringLiteral("exploreButton"));
    Theme::setVariant(_exploreButton, "filled");
    _exploreButton->setIcon(glyphIcon(Icons::compass, Qt::black, 16));
    _exploreButton->setCursor(Qt::PointingHandCursor);
    connect(_exploreButton, &QPushButton::clicked, this, [this] { showExplore(); });
    heroRow->addWidget(_exploreButton, 0, Qt::AlignVCenter);
    stackBelowWidth(hero, heroRow, 560); // the button under the headline on narrow windows
    column()->addWidget(hero);

    column()->addSpacing(10);
    column()->addWidget(
        _app._header(QStringLiteral("正在精选"), QStringLiteral("查看全部"), [this] { showExplore(); }));
    _featured = new PackGrid(*app.store, purchases, downloads, this);
    column()->addWidget(_featured);

    column()->addSpacing(10);
    QWidget* sourcesHeader = _app._header(QStringLiteral("来源平台"), QStringLiteral(" 个已上线"));
    // The header is created with the text that follows the number; its button is kept so that
    // refresh() can write the count in front.
    _sourceCount = sourcesHeader->findChild<QPushButton*>(QStringLiteral("headerAction"));
    column()->addWidget(sourcesHeader);
    _tiles = new QWidget(this);
    _tileFlow = new FlowLayout(_tiles, 12, 12);
    column()->addWidget(_tiles);
}

void HomePage::showExplore() {
    _app.pageIndex = PageIndex::Explore;
    _app.setState();
}

QList<QWidget*> HomePage::sourceTiles() const {
    QList<QWidget*> tiles;
    // Reads the tiles from the layout, in display order, so no second list has to be kept in step
    // with it.
    for (int i = 0; i < _tileFlow->count(); ++i)
        tiles << _tileFlow->itemAt(i)->widget();
    return tiles;
}

void HomePage::refresh() {
    const QString exploreText = _app.t(QStringLiteral("home.explore_button"));
    // Lists the one text on this page that comes from _app.t(). A further text of that kind must
    // be added here too, or a change to it alone would not be drawn.
    CatalogSnapshot snapshot = CatalogSnapshot::of(store(), {exploreText});
    if (_shown && _shown->sameAs(snapshot)) return;
    // Compared before _shown is replaced. The tiles depend on the sources alone, so a change to
    // packs or ownership refills the grid and leaves the tiles in place.
    const bool sourcesChanged = !_shown || !_shown->sameSources(snapshot);
    _shown = std::move(snapshot);
    const Store& catalog = store(); // read only: a write access would detach the lists the snapshot shares

    _exploreButton->setText(exploreText);

    QList<Pack> featured;
    for (const Pack& pack : catalog.packs) {
        // Tested before adding, so the list never grows past featuredCount. With packs
        // unpublished, A, B, C, D, it takes A, B and C and stops on reaching D; a catalog with
        // fewer published packs gives a shorter list.
        if (featured.size() == featuredCount) break;
        if (pack.published) featured << pack;
    }
    _featured->setPacks(featured);

    _sourceCount->setText(QString::number(catalog.sources.size()) + QStringLiteral(" 个已上线"));
    if (sourcesChanged) {
        _tileFlow->clear();
        for (const Source& source : catalog.sources)
            _tileFlow->addWidget(new SourceTile(source, _tiles));
    }
}
