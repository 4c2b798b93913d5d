#pragma once

#include "core/OrderedJson.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class Store;

// Tickets: the user's tickets (filed with the gateway, or counted locally in local mode) and
// the administrators' ticket desk.
class StoreTickets {
  public:
    explicit StoreTickets(Store& store) : _store(store) {}

    QCoro::Task<QList<Json>> _ticketRequest(QString path, bool admin = false, bool get = false,
                                            std::optional<Json> payload = std::nullopt);
    QCoro::Task<> loadTickets();
    QCoro::Task<QString> submitTicketRemote(QString subject, QString detail,
                                            std::optional<QString> screenshot);
    QString submitTicket();
    QCoro::Task<> deleteMyTicket(QString ticketId);
    QCoro::Task<QList<Json>> adminTickets();
    QCoro::Task<> replyAdminTicket(QString ticketId, QString body, std::optional<QString> image);
    QCoro::Task<> deleteAdminTicket(QString ticketId);

  private:
    Store& _store;
};
