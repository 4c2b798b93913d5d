#pragma once

#include <QWidget>

class PelkoAppState;

// The bar above every page.
class TopBar : public QWidget {
public:
    TopBar(PelkoAppState& app, QWidget* parent = nullptr);
    void refresh();

private:
    PelkoAppState& _app;
};
