/*
 * Stacks a fixed kicker above a title and a description, which stay empty until setTexts() fills
 * them.
 */
#include "downloads/ui/PageIntro.h"

#include "downloads/ui/TextStyle.h"
#include "shell/BuildingBlocks.h"

#include <QVBoxLayout>

PageIntro::PageIntro(const QString& kicker, QWidget* parent)
    : QWidget(parent), _title(new QLabel(this)), _description(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new Label(kicker, this));
    _title->setObjectName(QStringLiteral("pageTitle"));
    setTextStyle(_title, 30, 900, Qt::white);
    column->addWidget(_title);
    _description->setObjectName(QStringLiteral("pageDescription"));
    // The description may run over several lines, while the title has no wrapping set.
    _description->setWordWrap(true);
    setTextStyle(_description, 14, 400, Theme::color(0xFFFFFFFF, 0.6));
    column->addWidget(_description);
}

// Changes the labels in place, so it can be called on every refresh of a page.
void PageIntro::setTexts(const QString& title, const QString& description) {
    _title->setText(title);
    _description->setText(description);
}
