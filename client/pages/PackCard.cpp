/*
 * Lays out, paints and operates a pack card whose buttons are plain records instead of child
 * widgets. arrange() turns the view and the widget's size into button, text and cover rectangles;
 * painting, hit testing, tooltips and the accessibility code all read those, so it has to run
 * after each change of view or size. Mouse and keyboard input both end in trigger(), which calls
 * the matching callback. The hovered and the focused button are kept as indexes into the button
 * list.
 */
#include "pages/PackCard.h"

#include "pages/PackCardAccessible.h"
#include "pages/PackImage.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>

namespace {

constexpr int padding = 16;
constexpr int iconWidth = 66;
constexpr int iconHeight = 76;
constexpr int gap = 12;
constexpr int buttonHeight = 36;
constexpr int buttonGap = 6;
constexpr int lineHeight = 20; // "v1.0 · size" and the tag

const QString memberTagText = QStringLiteral("会员全站免费");

struct Fonts {
    QFont source = Theme::font(9, 700, 1);
    QFont game = Theme::font(16, 900);
    QFont title = Theme::font(12);
    QFont meta = Theme::font(12);
    QFont price = Theme::font(15, 900);
    QFont button = Theme::font(14, 600);
    QFont downloadIcon = Theme::font(18);
    QFont tagIcon = Theme::font(12);
    QFont tagText = Theme::font(10, 700);
};

// The fonts are made at the first call, not during static initialisation, and then shared by all
// cards.
const Fonts& fonts() {
    static const Fonts f;
    return f;
}

int textWidth(const QFont& font, const QString& text) {
    // Measuring through a cached QFontMetrics per font keeps laying out thousands of cards cheap.
    static QHash<QString, QFontMetrics> metrics;
    // The key spells out the font's attributes, so equal fonts share one entry.
    const QString key = font.key();
    auto it = metrics.find(key);
    if (it == metrics.end()) it = metrics.insert(key, QFontMetrics(font));
    return it->horizontalAdvance(text);
}

// Padding of 8 at both ends and 4 between icon and text. paintEvent() places the tag's contents
// with the same numbers, so change them together.
int tagWidth() {
    return 8 + textWidth(fonts().tagIcon, Icons::diamond) + 4 + textWidth(fonts().tagText, memberTagText) + 8;
}

} // namespace

PackCard::PackCard(View view, Actions actions, QWidget* parent)
    : QWidget(parent), _view(std::move(view)), _actions(std::move(actions)) {
    // Without tracking, moves arrive only while a mouse button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Tab reaches the buttons; a click focuses the button it presses.
    setFocusPolicy(Qt::TabFocus);
    installPackCardAccessibility();
    // Fills the button list at once, so buttons() can be used before the first resize.
    arrange();
}

void PackCard::setView(View view) {
    _view = std::move(view);
    // New rights can change the buttons, the tag and the price text while the size stays the same,
    // so no resize event would do this.
    arrange();
    update();
}

// The order of the tests decides: a member sees the member text even for a free preview, and the
// amount appears only when no other case applies.
QString PackCard::priceText() const {
    if (_view.member) return QStringLiteral("钻石会员免费下载");
    if (_view.pack.freePreview) return QStringLiteral("免费预览");
    if (_view.permitted) return QStringLiteral("已获下载权限");
    return QStringLiteral("¥") + PelkoAppState::_money(_view.pack.price);
}

void PackCard::resizeEvent(QResizeEvent*) {
    arrange();
}

// Lays the bottom rows out for the current width: everything on one row when it fits,
// otherwise the tag moves up beside the size line so the buttons keep their full size.
void PackCard::arrange() {
    const Fonts& f = fonts();
    // The buttons are made anew with their sizes only; their positions follow once the total width
    // is known.
    _buttons.clear();
    if (_view.permitted) {
        _buttons.append(
            {Action::Download, QString(), QStringLiteral("下载资源"), "tonal", QRect(0, 0, 40, 40)});
    } else {
        // The 32 added to the text width leaves 16 on either side.
        _buttons.append({Action::Redeem, QStringLiteral("卡密兑换"), QString(), "outlined",
                         QRect(0, 0, textWidth(f.button, QStringLiteral("卡密兑换")) + 32, buttonHeight)});
        _buttons.append({Action::Purchase, QStringLiteral("购买"), QString(), "filled",
                         QRect(0, 0, textWidth(f.button, QStringLiteral("购买")) + 32, buttonHeight)});
    }
    // Keeps the focus index inside the new list: with the second of two buttons focused, a change
    // to the single download button moves it from 1 to 0. An index of -1 stays as it is.
    if (_focused >= _buttons.size()) _focused = int(_buttons.size()) - 1;
    int buttonsWidth = 0;
    for (const Button& b : _buttons)
        buttonsWidth += b.rect.width() + (buttonsWidth ? buttonGap : 0);

    const int inner = width() - 2 * padding;
    const int right = width() - padding;
    const int bottom = height() - padding;
    const int tag = showsMemberTag() ? tagWidth() : 0;
    // Size line and price are stacked, so the wider one sets the room needed on the left.
    const int leftWidth =
        qMax(textWidth(f.meta, QStringLiteral("v1.0 · ") + _view.pack.size), textWidth(f.price, priceText()));
    // For a card 400 wide, inner is 368. With 120 of text, a tag of 100 and buttons of 100 and 60,
    // the sum is 120 + 12 + 108 + 166 = 406, so the tag moves up. A card 460 wide has 428 and
    // keeps one row.
    const bool oneRow = leftWidth + gap + (tag ? tag + 8 : 0) + buttonsWidth <= inner;
    const int rowHeight = 44;
    // The cover leaves room for two rows on every card, so covers in a grid line up.
    const int bottomTop = bottom - rowHeight - lineHeight;

    // The size line sits right above the price on every card, so neighbours in a row align.
    _metaRect = QRect(padding, bottom - rowHeight + 2, inner, lineHeight);
    _priceRect = QRect(padding, bottom - 24, inner, 22);
    int x = right;
    // Goes from right to left so that the last button ends at the right padding. A 36 high button
    // starts 40 above the bottom, centred in the row of 44.
    for (int i = int(_buttons.size()) - 1; i >= 0; --i) {
        QRect& r = _buttons[i].rect;
        r.moveTo(x - r.width(), bottom - (rowHeight + r.height()) / 2);
        x -= r.width() + buttonGap;
    }
    // After the loop x lies one button gap left of the first button. Adding the gap returns to
    // that button's edge, and the tag ends 8 before it.
    _tagRect =
        tag ? (oneRow ? QRect(x + buttonGap - 8 - tag, bottom - (rowHeight + lineHeight) / 2, tag, lineHeight)
                      : QRect(right - tag, bottomTop, tag, lineHeight))
            : QRect();

    const int coverTop = padding + iconHeight + gap;
    // Never negative, so a card too low for a cover gets an empty box, which paintEvent() skips.
    const int available = qMax(0, bottomTop - gap - coverTop);
    // Keeps 16:9 within the width, the free height and a height of 200. At the cell height of 340
    // the cover starts at 104 and has 144 available, so a wide enough card gets a cover of 256 by
    // 144.
    const int coverWidth = std::min({inner, 420, available * 16 / 9, 200 * 16 / 9});
    const int coverHeight = coverWidth * 9 / 16;
    _coverBox = QRect(padding + (inner - coverWidth) / 2, coverTop + (available - coverHeight) / 2,
                      coverWidth, coverHeight);
}

void PackCard::paintEvent(QPaintEvent*) {
    const Fonts& f = fonts();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // A pen 1 wide is centred on its path, so the half pixel inset puts the border on whole pixels
    // inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::color(_view.source.color, 0.25), 1));
    painter.setBrush(Theme::color(Theme::surface));
    painter.drawRoundedRect(frame, 20, 20);

    // Top row: icon tile, then source, game and title.
    const QRect iconBox(padding, padding, iconWidth, iconHeight);
    PackImage::paint(painter, iconBox, _view.pack, _view.source, PackImage::Kind::Icon);
    // QRect::right() is the last column inside the rectangle, hence the 1: 81 + 1 + 12 puts the
    // text at 94.
    const int textLeft = iconBox.right() + 1 + gap;
    const int textWidthAvailable = width() - padding - textLeft;
    painter.setFont(f.source);
    painter.setPen(Theme::color(_view.source.color));
    const QString sourceName = _view.source.name.toUpper();
    painter.drawText(QRect(textLeft, padding + 8, textWidthAvailable, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(sourceName, Qt::ElideRight, textWidthAvailable));
    painter.setFont(f.game);
    painter.setPen(Qt::white);
    painter.drawText(QRect(textLeft, padding + 24, textWidthAvailable, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(_view.pack.game, Qt::ElideRight, textWidthAvailable));
    painter.setFont(f.title);
    painter.setPen(Theme::color(0xFFFFFFFF, 0.7));
    painter.drawText(QRect(textLeft, padding + 50, textWidthAvailable, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(_view.pack.title, Qt::ElideRight, textWidthAvailable));

    // Middle: the cover.
    if (!_coverBox.isEmpty())
        PackImage::paint(painter, _coverBox, _view.pack, _view.source, PackImage::Kind::Cover);

    // Bottom left: size and price.
    painter.setFont(f.meta);
    painter.setPen(Theme::color(0xFFFFFFFF, 0.54));
    painter.drawText(_metaRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("v1.0 · ") + _view.pack.size);
    painter.setFont(f.price);
    painter.setPen(priceInAccent() ? Theme::color(Theme::accent) : QColor(Qt::white));
    painter.drawText(_priceRect, Qt::AlignLeft | Qt::AlignVCenter, priceText());

    // Bottom right: the membership tag and the buttons.
    if (!_tagRect.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(Theme::membership, 0.15));
        painter.drawRoundedRect(_tagRect, _tagRect.height() / 2.0, _tagRect.height() / 2.0);
        painter.setPen(Theme::color(Theme::membership));
        painter.setFont(f.tagIcon);
        const int iconWidthPx = painter.fontMetrics().horizontalAdvance(Icons::diamond);
        painter.drawText(QRect(_tagRect.left() + 8, _tagRect.top(), iconWidthPx, _tagRect.height()),
                         Qt::AlignCenter, Icons::diamond);
        painter.setFont(f.tagText);
        painter.drawText(_tagRect.adjusted(8 + iconWidthPx + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         memberTagText);
    }
    // focusedButton() is -1 while the card lacks the focus, so no button gets a ring then.
    for (int i = 0; i < _buttons.size(); ++i)
        paintButton(painter, _buttons[i], i == _hovered, i == focusedButton());
}

void PackCard::paintButton(QPainter& painter, const Button& button, bool hovered, bool focused) const {
    const QString variant = QString::fromLatin1(button.variant);
    const QRectF r = QRectF(button.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    // These defaults serve the outlined variant, which stays unfilled until it is hovered.
    QColor fill = Qt::transparent;
    QColor text = Theme::color(Theme::accent);
    if (variant == QLatin1String("filled")) {
        fill = Theme::color(Theme::accent, hovered ? 0.85 : 1.0);
        text = Qt::black;
    } else if (variant == QLatin1String("tonal")) {
        fill = Theme::color(Theme::accent, hovered ? 0.26 : 0.16);
    } else if (hovered) {
        fill = Theme::color(Theme::accent, 0.08);
    }
    painter.setBrush(fill);
    painter.setPen(variant == QLatin1String("outlined") ? QPen(Theme::color(Theme::accent, 0.5), 1)
                                                        : QPen(Qt::NoPen));
    painter.drawRoundedRect(r, radius, radius);
    // The ring's path lies 2 outside the button, within the gap of 6 to its neighbour.
    if (focused) Theme::paintFocusRing(painter, r.adjusted(-2, -2, 2, 2), radius + 2);
    painter.setPen(text);
    if (button.action == Action::Download) {
        painter.setFont(fonts().downloadIcon);
        painter.drawText(button.rect, Qt::AlignCenter, Icons::download);
    } else {
        painter.setFont(fonts().button);
        painter.drawText(button.rect, Qt::AlignCenter, button.text);
    }
}

int PackCard::buttonAt(const QPoint& point) const {
    for (int i = 0; i < _buttons.size(); ++i) {
        if (_buttons[i].rect.contains(point)) return i;
    }
    return -1;
}

void PackCard::mouseMoveEvent(QMouseEvent* event) {
    const int hovered = buttonAt(event->position().toPoint());
    // Repaints only when the pointer enters or leaves a button, not on every move.
    if (hovered == _hovered) return;
    _hovered = hovered;
    setCursor(hovered >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void PackCard::leaveEvent(QEvent*) {
    if (_hovered < 0) return;
    _hovered = -1;
    unsetCursor();
    update();
}

void PackCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int index = buttonAt(event->position().toPoint());
    if (index < 0) return;
    // The index is set before the focus arrives: focusInEvent() keeps a valid index for a mouse
    // reason and announces it. If the card already has the focus, focusButton() announces the
    // change itself. The action comes last because it may change the card.
    focusButton(index);
    setFocus(Qt::MouseFocusReason);
    trigger(index);
}

void PackCard::trigger(int index) {
    // Also covers a key press while no button is focused, when the index is -1.
    if (index < 0 || index >= _buttons.size()) return;
    const Pack pack = _view.pack; // the action may redraw this card
    switch (_buttons[index].action) {
    case Action::Download:
        if (_actions.download) _actions.download(pack);
        break;
    case Action::Redeem:
        if (_actions.redeem) _actions.redeem();
        break;
    case Action::Purchase:
        if (_actions.purchase) _actions.purchase(pack);
        break;
    }
}

QString PackCard::packDescription() const {
    // Without a title the separator is dropped too.
    if (_view.pack.title.isEmpty()) return _view.pack.game;
    return _view.pack.game + QStringLiteral(" · ") + _view.pack.title;
}

void PackCard::focusButton(int index) {
    if (index == _focused) return;
    _focused = index;
    update();
    // A card without the focus stays silent here; focusInEvent() announces the button when the
    // focus comes.
    if (hasFocus()) announcePackCardFocus(this, index);
}

// For other reasons, such as the window becoming active again, the earlier button is kept if its
// index is still valid.
void PackCard::focusInEvent(QFocusEvent* event) {
    // Coming back with Shift+Tab lands on the last button, with Tab on the first.
    if (event->reason() == Qt::BacktabFocusReason)
        _focused = int(_buttons.size()) - 1;
    else if (event->reason() == Qt::TabFocusReason || _focused < 0 || _focused >= _buttons.size())
        _focused = _buttons.isEmpty() ? -1 : 0;
    update();
    announcePackCardFocus(this, _focused);
}

void PackCard::focusOutEvent(QFocusEvent*) {
    // Removes the ring. The index is left alone so that focusInEvent() can return to it.
    update();
}

// Tab visits the card's own buttons before leaving it. With two buttons, Tab goes from 0 to 1; the
// next one would be 2, so the base class moves on to another widget.
bool PackCard::focusNextPrevChild(bool next) {
    const int to = _focused + (next ? 1 : -1);
    if (hasFocus() && to >= 0 && to < _buttons.size()) {
        focusButton(to);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void PackCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key presses the button once; its repeats are swallowed.
        if (!event->isAutoRepeat()) trigger(_focused);
        return;
    // The arrow keys stop at the first and last button and do not wrap round.
    case Qt::Key_Left:
        if (_focused > 0) focusButton(_focused - 1);
        return;
    case Qt::Key_Right:
        if (_focused + 1 < _buttons.size()) focusButton(_focused + 1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool PackCard::event(QEvent* event) {
    // Qt knows one tooltip per widget, so the button under the pointer is looked up here. Passing
    // its rectangle makes the tip vanish once the pointer leaves that button.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = buttonAt(help->pos());
        if (index >= 0 && !_buttons[index].tooltip.isEmpty())
            QToolTip::showText(help->globalPos(), _buttons[index].tooltip, this, _buttons[index].rect);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
