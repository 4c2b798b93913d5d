#pragma once

#include "core/OrderedJson.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class Store;

// How the user acquires rights: the membership plans on sale, orders and redemption codes.
class StoreOrders {
  public:
    explicit StoreOrders(Store& store) : _store(store) {}

    QCoro::Task<> loadMembershipPlans();
    QCoro::Task<Json> createOrder(QString kind, std::optional<QString> packId, std::optional<QString> planId);
    QCoro::Task<QString> redeem(QString code);

  private:
    Store& _store;
};
