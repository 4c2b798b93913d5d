#pragma once

#include "core/OrderedJson.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <optional>

class QPlainTextEdit;

// The rows of the administration console as last loaded, kept by the shell so that they
// outlive the tab screens that show them. Each list keeps its old rows while a reload fails.
class ConsoleState {
  public:
    ConsoleState() = default;
    ConsoleState(const ConsoleState&) = delete;
    ConsoleState& operator=(const ConsoleState&) = delete;
    ~ConsoleState();

    // Deletes the custom text editors; the shell does so when it is disposed.
    void deleteTextControllers();

    QList<Json> adminCards;
    QList<Json> fixedCards;
    bool fixedCardsLoaded = false;
    QList<Json> adminUsers;
    bool adminUsersLoaded = false;
    std::optional<Json> dashboard;
    QList<Json> adminOrders;
    QStringList selectedOrders; // order ids, in ticking order
    QList<Json> adminTickets;
    bool adminTicketsLoaded = false;
    // The editor of each custom text by key; the editor page shows them when it is built.
    QMap<QString, QPointer<QPlainTextEdit>> textControllers;
    bool customTextsLoaded = false;
    QList<Json> adminPlans;
    bool adminPlansLoaded = false;
};
