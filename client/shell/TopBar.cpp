#include "shell/TopBar.h"

TopBar::TopBar(PelkoAppState& app, QWidget* parent) : QWidget(parent), _app(app)
{
    setFixedHeight(72);
}

void TopBar::refresh() {}
