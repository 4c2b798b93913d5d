#include "shell/OverlayDialog.h"

#include "shell/Theme.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

OverlayDialog::OverlayDialog(QWidget* host, int panelWidth) : QWidget(host), _host(host) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    _panel = new QFrame(this);
    _panel->setObjectName(QStringLiteral("dialogPanel"));
    _panel->setStyleSheet(QStringLiteral("QFrame#dialogPanel { background: %1; border-radius: 24px; }")
                              .arg(Theme::css(Theme::surface)));
    _panel->setFixedWidth(panelWidth);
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
    host->installEventFilter(this);
    hide();
}

void OverlayDialog::setTitle(const QString& title) {
    _title->setText(title);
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
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    return cancel;
}

QPushButton* OverlayDialog::addButton(const QString& label, const char* variant, const QString& objectName) {
    auto* button = new QPushButton(label, _panel);
    if (!objectName.isEmpty()) button->setObjectName(objectName);
    Theme::setVariant(button, variant);
    _buttons->addWidget(button);
    return button;
}

void OverlayDialog::open() {
    setGeometry(_host->rect());
    raise();
    show();
    setFocus();
    _panel->adjustSize();
    _panel->move((width() - _panel->width()) / 2, qMax(16, (height() - _panel->height()) / 2));
}

void OverlayDialog::done(int result) {
    if (_finished) return;
    _finished = true;
    hide();
    Q_EMIT finished(result);
    deleteLater();
}

QCoro::Task<int> OverlayDialog::exec() {
    open();
    const int result = co_await qCoro(this, &OverlayDialog::finished);
    co_return result;
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(_host->rect());
        _panel->move((width() - _panel->width()) / 2, qMax(16, (height() - _panel->height()) / 2));
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayDialog::mousePressEvent(QMouseEvent* event) {
    if (!_panel->geometry().contains(event->position().toPoint())) done(0);
}

void OverlayDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        done(0);
    else
        QWidget::keyPressEvent(event);
}

void OverlayDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}
