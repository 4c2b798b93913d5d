/*
 * Puts the shared editors of the console state into a form and saves what they hold. Until the
 * texts have been loaded once, refresh shows a placeholder and keeps the save button off; after
 * that, placeFields wraps each editor in a frame with caption, key and character count. The frames
 * belong to this page and the editors do not, so an editor must be detached before its frame is
 * deleted. Placing and saving both follow the order of defaultTexts.
 */
#include "admin/ui/CustomTextsAdminPage.h"

#include "admin/ui/AdminPageParts.h"
#include "admin/ui/ConsoleController.h"
#include "admin/ui/ConsoleState.h"
#include "admin/ui/TextController.h"
#include "admin/ui/TextKeyLabels.h"
#include "core/Async.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "shell/BuildingBlocks.h"
#include "shell/DefaultTexts.h"
#include "shell/IconButton.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>

CustomTextsAdminPage::CustomTextsAdminPage(PelkoAppState& app, ConsoleController& console)
    : ScrollingPage(app), _console(console), _consoleState(app.consoleState()) {
    _title = addPageHeading(
        column(), QStringLiteral("ADMIN / CUSTOM TEXT"), _app.t(QStringLiteral("admin.texts")),
        QStringLiteral("在这里修改下载器各模块的显示文字。保存后会同步到云端；已打开的客户端最多约 20 "
                       "秒自动更新。此处不会改变下载、支付和权限规则。"));
    auto* actions = new QWidget();
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(10);
    QPushButton* reload = iconButton(Icons::refresh, QStringLiteral("重新读取"), "outlined");
    _save = iconButton(Icons::save, QStringLiteral("保存并同步"), "filled");
    actionRow->addWidget(reload);
    actionRow->addWidget(_save);
    actionRow->addStretch();
    connect(reload, &QPushButton::clicked, this,
            [this] { launch(_console._loadCustomTextsAdmin(), "custom text load"); });
    connect(_save, &QPushButton::clicked, this,
            [this] { launch(_saveCustomTextsAdmin(), "custom text save"); });
    column()->addWidget(actions);

    _loading = new Empty(Icons::noteEdit, QStringLiteral("正在读取文案"),
                         QStringLiteral("请点击“重新读取”加载当前云端设置。"));
    column()->addWidget(_loading);
    // Left empty here, since the load creates the editors and they may not exist yet. The first
    // refresh after a load fills it.
    _fields = new QWidget();
    auto* fieldColumn = new QVBoxLayout(_fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(14);
    column()->addWidget(_fields);
}

void CustomTextsAdminPage::refresh() {
    _title->setText(_app.t(QStringLiteral("admin.texts")));
    const bool loaded = _consoleState.customTextsLoaded;
    // Saving sends a text for each key and falls back to the default where no editor exists.
    // Before a load it would therefore send the defaults for all keys, so the button stays off
    // until then.
    _save->setEnabled(loaded);
    _loading->setVisible(!loaded);
    _fields->setVisible(loaded);
    if (loaded) placeFields();
}

void CustomTextsAdminPage::placeFields() {
    QList<QPointer<QPlainTextEdit>> controllers;
    // A key without an editor adds a null entry instead of none, which keeps this list in step
    // with defaultTexts for the index below.
    for (const auto& [key, defaultText] : defaultTexts())
        controllers << _consoleState.textControllers.value(key);
    // Compares the editors by identity, not by text. A reload that only set new text into the same
    // editors leaves the form standing.
    if (controllers == _placed) return;
    _placed = controllers;
    QLayout* fieldColumn = _fields->layout();
    while (QLayoutItem* item = fieldColumn->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // The controllers belong to the shell; only their frames go.
            for (QPlainTextEdit* controller : old->findChildren<QPlainTextEdit*>())
                controller->setParent(nullptr);
            // Must follow the detaching above, because deleting a QWidget deletes its children
            // too.
            delete old;
        }
        // takeAt hands over the layout item, and deleting that item does not delete its widget, so
        // each needs its own delete.
        delete item;
    }
    int index = 0;
    for (const auto& [key, defaultText] : defaultTexts()) {
        // The index moves on for a null entry too, so a missing editor loses only its own field
        // and the later ones still match their keys.
        if (QPlainTextEdit* controller = controllers.value(index++))
            fieldColumn->addWidget(field(key, controller));
    }
}

QWidget* CustomTextsAdminPage::field(const QString& key, QPlainTextEdit* controller) {
    auto* box = new QWidget();
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(5);
    auto* caption = new QLabel(textKeyLabel(key), box);
    caption->setFont(Theme::font(12, 600));
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.75)));
    lines->addWidget(caption);
    controller->setParent(box);
    // Qt hides a widget when its parent changes, so the editor has to be shown again.
    controller->show();
    lines->addWidget(controller);

    auto* below = new QHBoxLayout();
    auto* identifier = new QLabel(QStringLiteral("标识：") + key, box);
    auto* counter = new QLabel(box);
    counter->setObjectName(QStringLiteral("counter"));
    for (QLabel* label : {identifier, counter}) {
        label->setFont(Theme::font(11));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.5)));
    }
    below->addWidget(identifier, 1);
    below->addWidget(counter);
    lines->addLayout(below);
    const auto count = [controller, counter] {
        // QString counts UTF-16 units, so an emoji outside the basic plane counts as two. Spaces
        // at the ends count here although saving trims them.
        const int length = int(controller->toPlainText().size());
        counter->setText(QStringLiteral("%1/%2").arg(length).arg(TextController::maxLength));
        // A length equal to maxLength still has the pale colour; one more turns the label to the
        // error colour at full opacity.
        counter->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(Theme::css(length > TextController::maxLength ? Theme::error : 0xFFFFFFFF,
                                length > TextController::maxLength ? 1.0 : 0.5)));
    };
    // The label is the context object, so the connection ends with the frame. The editor lives on
    // after a rebuild and would otherwise call into a deleted label.
    connect(controller, &QPlainTextEdit::textChanged, counter, count);
    // textChanged does not fire for text the editor already holds, so the first count is made by
    // hand.
    count();
    return box;
}

QCoro::Task<> CustomTextsAdminPage::_saveCustomTextsAdmin() {
    // All texts are gathered before the first co_await, so what is sent is the state at the click.
    // Later typing waits for the next save.
    QList<QPair<QString, QString>> texts;
    for (const auto& [key, defaultText] : defaultTexts()) {
        const QPointer<QPlainTextEdit> controller = _consoleState.textControllers.value(key);
        // Only the copy that is sent is trimmed; the editor keeps its spaces. An emptied editor
        // sends an empty text, not the default.
        texts.append({key, (controller ? controller->toPlainText() : defaultText).trimmed()});
    }
    QPointer<CustomTextsAdminPage> self(this);
    try {
        co_await store().saveCustomTexts(texts);
        if (!self) co_return;
        // This client shows the new texts at once; others within their next refresh.
        co_await store().loadCustomTexts();
        if (self) _app.showSnackBar(QStringLiteral("文案已保存，双端将在下一次自动刷新时同步。"));
    } catch (const std::exception& e) {
        if (self) _app.showSnackBar(QStringLiteral("保存自定义文案失败：") + textForm(e));
    }
}
