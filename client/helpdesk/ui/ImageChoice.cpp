/*
 * Holds at most one chosen image path and keeps its two buttons in step with it. Choosing,
 * removing and the initial state all pass through setFile(), the one place that writes _file. The
 * path is only stored here; the file isn't opened.
 */
#include "helpdesk/ui/ImageChoice.h"

#include "core/Async.h"
#include "platform/ui/Pickers.h"
#include "shell/Icons.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

ImageChoice::ImageChoice(Pickers& pickers, const QString& emptyLabel, QWidget* parent)
    : QWidget(parent), _pickers(pickers), _emptyLabel(emptyLabel), _chooseButton(new QPushButton(this)),
      _removeButton(new QToolButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    _chooseButton->setObjectName(QStringLiteral("chooseImage"));
    Theme::setVariant(_chooseButton, "outlined");
    _removeButton->setObjectName(QStringLiteral("removeImage"));
    _removeButton->setText(Icons::remove);
    _removeButton->setToolTip(QStringLiteral("移除图片"));
    Theme::setVariant(_removeButton, "flat");
    row->addWidget(_chooseButton);
    row->addWidget(_removeButton);
    row->addStretch();
    connect(_chooseButton, &QPushButton::clicked, this, [this] { launch(choose(), "image choice"); });
    connect(_removeButton, &QToolButton::clicked, this, [this] { clear(); });
    // Gives the buttons their first text and visibility, so it must follow their creation.
    setFile(std::nullopt);
}

void ImageChoice::setFile(std::optional<QString> file) {
    _file = std::move(file);
    _chooseButton->setText(Icons::image + QLatin1Char(' ') +
                           (_file ? QStringLiteral("已选择图片") : _emptyLabel));
    // The button text doesn't name the file, so its path is shown here; an empty string removes
    // the tooltip.
    _chooseButton->setToolTip(_file.value_or(QString()));
    _removeButton->setVisible(_file.has_value());
}

QCoro::Task<> ImageChoice::choose() {
    QPointer<ImageChoice> self(this);
    const std::optional<QString> picked = co_await _pickers.pickImageFile(window());
    // The widget may be gone once the picker closes. No result or an empty path keeps the earlier
    // choice.
    if (self && picked && !picked->isEmpty()) setFile(picked);
}
