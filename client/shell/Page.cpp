#include "shell/Page.h"

#include "shell/BuildingBlocks.h"
#include "shell/Icons.h"
#include "shell/PelkoAppState.h"

Page::Page(PelkoAppState& app, QWidget* parent) : QWidget(parent), _app(app) {}

Store& Page::store() const {
    return *_app.store;
}

ScrollingPage::ScrollingPage(PelkoAppState& app, QWidget* parent) : Page(app, parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to what the page holds
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(_scroll);
    // The page's column, then a stretch that keeps it at the top. (Aligning the column to the
    // top instead would give it the height of its size hint, too little for wrapped text in a
    // narrow window.)
    auto* outerColumn = new QVBoxLayout(content);
    outerColumn->setContentsMargins(28, 14, 28, 36);
    outerColumn->setSpacing(0);
    _column = new QVBoxLayout();
    _column->setSpacing(16);
    outerColumn->addLayout(_column);
    outerColumn->addStretch(1);
    _scroll->setWidget(content);
    outer->addWidget(_scroll);
}

PlaceholderPage::PlaceholderPage(PelkoAppState& app, const QString& title) : ScrollingPage(app) {
    column()->addWidget(new Empty(Icons::info, title, QString()));
}
