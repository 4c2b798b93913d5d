/*
 * Shows a modal panel as a child widget covering its host, not as a separate window. A caller
 * fills in the title, content and buttons, then calls open(), or awaits exec() for the result.
 * Button handlers, Escape and a press outside the panel end in done(), which hides the dialog,
 * reports the result once and schedules its deletion. Event filters on the host and the panel call
 * placePanel() again whenever either changes size needs, and Tab is kept among the dialog's own
 * widgets.
 */
#include "shell/OverlayDialog.h"

#include "shell/Theme.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

OverlayDialog::OverlayDialog(QWidget* host, int panelWidth) : QWidget(host), _host(host) {
    // Closing the widget does not delete it; done() does that, after the result has been reported.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // It holds the focus (for Escape) only while nothing inside does; Tab never stops on it.
    setFocusPolicy(Qt::ClickFocus);
    // The panel scrolls inside the window when the window is smaller than the panel.
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("dialogScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidgetResizable(true);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea#dialogScroll, QScrollArea#dialogScroll > QWidget "
                                          "{ background: transparent; }"));
    _panel = new QFrame();
    _panel->setObjectName(QStringLiteral("dialogPanel"));
    // Fields sit on the page colour, so that they stand out from the panel before they are used.
    _panel->setStyleSheet(QStringLiteral("QFrame#dialogPanel { background: %1; border-radius: 24px; }"
                                         "QFrame#dialogPanel QLineEdit, QFrame#dialogPanel QPlainTextEdit,"
                                         "QFrame#dialogPanel QTextEdit, QFrame#dialogPanel QComboBox,"
                                         "QFrame#dialogPanel QSpinBox { background: %2; }")
                              .arg(Theme::css(Theme::surface), Theme::css(Theme::background)));
    _panelWidth = panelWidth;
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    _title = new QLabel(_panel);
    _title->setFont(Theme::font(20, 800));
    _title->setWordWrap(true);
    _title->hide();
    column->addWidget(_title);
    _content = new QVBoxLayout();
    _content->setSpacing(12);
    column->addLayout(_content);
    _buttons = new QHBoxLayout();
    _buttons->addStretch();
    _buttons->setSpacing(8);
    column->addLayout(_buttons);
    _scroll->setWidget(_panel);
    _panel->setAutoFillBackground(false); // the scroll area's fill would square the rounded corners
    _panel->installEventFilter(this);
    // The dialog is not in a layout of the host, so it learns of the host's new size only through
    // this filter.
    host->installEventFilter(this);
    hide();
}

void OverlayDialog::setTitle(const QString& title) {
    _title->setText(title);
    setAccessibleName(title);
    // Without a title the label is hidden, so it takes no room or spacing above the content.
    _title->setVisible(!title.isEmpty());
}

QLabel* OverlayDialog::addMessage(const QString& text) {
    auto* label = new QLabel(text, _panel);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.8)));
    _content->addWidget(label);
    return label;
}

QPushButton* OverlayDialog::addCancelButton() {
    QPushButton* cancel = addButton(QStringLiteral("取消"), "flat");
    // The result 0 is also what Escape and a press outside give, so a caller sees one value for
    // every way of backing out.
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    return cancel;
}

// Adds to the right end of the row, behind the stretch. The order of the calls matters: unless
// setDefaultButton() chose another, the button added last is the one Enter presses. The caller
// connects the click itself.
QPushButton* OverlayDialog::addButton(const QString& label, const char* variant, const QString& objectName) {
    auto* button = new QPushButton(label, _panel);
    if (!objectName.isEmpty()) button->setObjectName(objectName);
    Theme::setVariant(button, variant);
    _buttons->addWidget(button);
    return button;
}

// The overlay takes the host's size first, because placePanel() measures the room from its own
// size. It is raised above the host's other children, and the focus moves last, once the dialog is
// visible.
void OverlayDialog::open() {
    setGeometry(_host->rect());
    raise();
    show();
    placePanel();
    focusFirstField();
}

// The old default loses its mark first, so that two buttons are not highlighted together. Null
// returns the choice to the fallback in defaultButton().
void OverlayDialog::setDefaultButton(QPushButton* button) {
    if (_defaultButton) _defaultButton->setDefault(false);
    _defaultButton = button;
    if (button) button->setDefault(true);
}

QPushButton* OverlayDialog::defaultButton() const {
    if (_defaultButton) return _defaultButton;
    // Without a choice the last button of the row acts: the row ends with the dialog's
    // confirming action and starts with its way out.
    for (int i = _buttons->count() - 1; i >= 0; --i) {
        if (auto* button = qobject_cast<QPushButton*>(_buttons->itemAt(i)->widget())) return button;
    }
    return nullptr;
}

// Picks the first usable one-line field, so the user can type at once. With none it takes the
// default button, and with no enabled button the dialog itself, which keeps Escape working in each
// case.
void OverlayDialog::focusFirstField() {
    for (QWidget* widget : _panel->findChildren<QWidget*>()) {
        if (widget->isVisibleTo(_panel) && widget->isEnabled() && widget->focusPolicy() & Qt::TabFocus &&
            widget->inherits("QLineEdit")) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    if (QPushButton* button = defaultButton(); button && button->isEnabled())
        button->setFocus(Qt::TabFocusReason);
    else
        setFocus();
}

// The panel at its own width where the window allows, never wider or taller than the window
// less a margin; the scroll area shows what does not fit.
void OverlayDialog::placePanel() {
    constexpr int margin = 16;
    // Marks the fallback button as well, which no setDefaultButton() call has done.
    if (QPushButton* button = defaultButton()) button->setDefault(true);
    // In a very small window the room is still counted as 120 x 120, which keeps the sizes below
    // positive.
    const QSize room = (size() - QSize(2 * margin, 2 * margin)).expandedTo(QSize(120, 120));
    const int scrollBar = _scroll->verticalScrollBar()->sizeHint().width();
    // The content's minimum width wins over both the wished width and the room; a panel wider than
    // the room is then scrolled sideways.
    const int least = _panel->layout()->minimumSize().width();
    const auto heightAt = [this](int width) {
        return _panel->layout()->hasHeightForWidth() ? _panel->layout()->heightForWidth(width)
                                                     : _panel->sizeHint().height();
    };
    // The height depends on the width, because text wraps, so the width is settled first. For a
    // window 400 wide, a wished width of 480 and a scroll bar of 14, the room is 400 - 32 = 368. A
    // panel that fits in height gets 368; a tall one gets 354 and the bar fills the remaining 14.
    // Either way 368 is shown, starting at x = 16.
    int width = qMax(least, qMin(_panelWidth, room.width()));
    const bool tall = heightAt(width) > room.height();
    if (tall) width = qMax(least, qMin(_panelWidth, room.width() - scrollBar));
    _panel->setFixedWidth(width);
    // Measured again, since the narrower width of a tall panel can wrap its text onto more lines.
    const int height = heightAt(width);
    const QSize shown(qMin(_panel->width() + (tall ? scrollBar : 0), room.width()),
                      qMin(height, room.height()));
    _scroll->setGeometry((this->width() - shown.width()) / 2,
                         qMax(margin, (this->height() - shown.height()) / 2), shown.width(), shown.height());
}

// The first call wins: a second click or an Escape after it changes nothing. The signal goes out
// while the dialog still exists, so its receivers can read the fields. Deletion waits for the
// event loop, because the call often comes from a click on one of the dialog's own buttons.
void OverlayDialog::done(int result) {
    if (_finished) return;
    _finished = true;
    hide();
    Q_EMIT finished(result);
    deleteLater();
}

// Waiting starts before control returns to the event loop, so no key or click can finish the
// dialog unnoticed. After the await only the local result is used, not the dialog.
QCoro::Task<int> OverlayDialog::exec() {
    open();
    const int result = co_await qCoro(this, &OverlayDialog::finished);
    co_return result;
}

// Only watches: each event goes on to its receiver. While the dialog is hidden changes are
// ignored, as open() measures everything afresh.
bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(_host->rect());
        placePanel();
    } else if (watched == _panel && event->type() == QEvent::LayoutRequest && isVisible()) {
        placePanel(); // the content grew or shrank after opening
    }
    return QWidget::eventFilter(watched, event);
}

// The scroll area's rectangle counts as the panel. Presses that the panel's own widgets leave
// unhandled also arrive here, and those inside it do nothing.
void OverlayDialog::mousePressEvent(QMouseEvent* event) {
    if (!_scroll->geometry().contains(event->position().toPoint())) done(0);
}

// Receives keys when the dialog has the focus, and those the focused widget inside left unhandled.
void OverlayDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        done(0);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // What a field lets through (a one-line field does) presses the default button.
        if (QPushButton* button = defaultButton(); button && button->isVisible() && button->isEnabled()) {
            button->click();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

// Tab and Shift+Tab stay inside the dialog: the page beneath is out of reach while it is open.
bool OverlayDialog::focusNextPrevChild(bool next) {
    QList<QWidget*> chain;
    // Qt links a window's widgets in a ring, so the walk from this dialog passes all of them and
    // ends back here. Only those inside the dialog that can take Tab now are kept. A widget with a
    // focus proxy is skipped, as it would hand the focus to another one.
    for (QWidget* widget = nextInFocusChain(); widget != this; widget = widget->nextInFocusChain()) {
        if (isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
            chain.append(widget);
    }
    // True reports the key as handled even with nothing to focus, so Qt does not look further.
    if (chain.isEmpty()) return true;
    const int at = chain.indexOf(QApplication::focusWidget());
    const int count = int(chain.size());
    // Wraps at both ends. With three widgets, going back from the first gives (0 + 2) % 3 = 2, the
    // last, and going on from the last gives (2 + 1) % 3 = 0. If the focus is on none of them, Tab
    // enters at the first and Shift+Tab at the last.
    const int to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // The new widget may lie in a part of the panel that is scrolled out of sight.
    if (QWidget* shown = chain[to]; _scroll->isAncestorOf(shown)) _scroll->ensureWidgetVisible(shown);
    return true;
}

void OverlayDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black at 138 of 255, about 54 %, dims the host but leaves it recognisable; the panel is a
    // child and is painted over it.
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}
