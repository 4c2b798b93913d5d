#pragma once

#include "shell/Navigation.h"
#include "shell/SideNavEntry.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <optional>

class PelkoAppState;
class QLabel;

// The main menu of wide windows: the brand, an entry for every page with the download and
// administration groups, and the build label.
class SideNav : public QFrame {
  public:
    SideNav(PelkoAppState& app, QWidget* parent = nullptr);
    void refresh();

    // Every row in menu order, hidden ones included.
    QList<SideNavEntry*> entries() const;
    QString buildLabel() const;

  private:
    // A destination of the navigation table, or the header of a group (destination null).
    struct Row {
        SideNavEntry::Kind kind;
        NavGroup group;
        const NavRow* destination;
        SideNavEntry* entry = nullptr;
    };

    void toggle(NavGroup group);
    bool groupOpen(NavGroup group) const;
    // True while the page shown is one of the group's destinations.
    bool groupShown(NavGroup group) const;

    PelkoAppState& _app;
    QList<Row> _rows;
    std::optional<bool> _downloadsOpen; // decided when the group is first drawn
    std::optional<bool> _adminOpen;
    QLabel* _buildLabel;
};
