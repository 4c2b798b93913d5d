#pragma once

#include "core/OrderedJson.h"
#include "shell/Page.h"

#include <QCoro/QCoroTask>

class ConsoleController;
class ConsoleState;
class QLabel;
class QPushButton;
class KeyedSection;

// Console tab 3: the gateway's business figures and every order, with the repairs of what a
// payment callback did not settle (confirm by hand, take a confirmation back, delete).
class OperationsAdminPage : public ScrollingPage {
  public:
    OperationsAdminPage(PelkoAppState& app, ConsoleController& console);
    void refresh() override;

    QCoro::Task<> _fulfillOrder(QString orderId);
    QCoro::Task<> _revertOrder(QString orderId);
    QCoro::Task<> _deleteOrder(QString orderId);
    QCoro::Task<> _deleteSelectedOrders();
    // "全选": ticks every order, or clears the selection when every order is ticked.
    void _selectAllOrders();

  private:
    // Awaits one order request; on success reloads and then tells, on failure tells only.
    QCoro::Task<> runOrderAction(QCoro::Task<> request, QString successMessage, QString failurePrefix);
    void buildFigures(QVBoxLayout* into);
    void buildOrders(QVBoxLayout* into);
    QWidget* orderCard(const Json& order);

    ConsoleController& _console;
    ConsoleState& _consoleState;
    QPushButton* _batchDelete;
    QPushButton* _selectAll;
    KeyedSection* _figures;
    KeyedSection* _orders;
};
