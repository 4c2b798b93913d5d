#pragma once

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
    enum class Group { None, Downloads, Admin };
    struct Row {
        SideNavEntry::Kind kind;
        Group group;
        QString textKey;   // looked up through t(); empty for a fixed text
        QString fixedText; // not overridable
        QString icon;
        int page;          // the page it opens and is selected on
        int tab;           // the administration tab it opens, or -1
        SideNavEntry* entry = nullptr;
    };

    void toggle(Group group);
    bool groupOpen(Group group) const;

    PelkoAppState& _app;
    QList<Row> _rows;
    std::optional<bool> _downloadsOpen; // decided when the group is first drawn
    std::optional<bool> _adminOpen;
    QLabel* _buildLabel;
};
