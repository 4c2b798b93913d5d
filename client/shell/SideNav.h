#pragma once

#include <QFrame>

class PelkoAppState;

// The main menu of wide windows.
class SideNav : public QFrame {
public:
    SideNav(PelkoAppState& app, QWidget* parent = nullptr);
    void refresh();

private:
    PelkoAppState& _app;
};
