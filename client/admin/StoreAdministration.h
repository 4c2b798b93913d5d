/*
 * Declares the administrator's calls as methods on an object tied to one Store. Most of them are
 * coroutines and take their arguments by value, so each task owns its inputs while it is
 * suspended. exportCards is an ordinary function: it works on lists the caller has already loaded,
 * so it can take them by reference.
 */
#pragma once

#include "core/OrderedJson.h"
#include "core/Records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

class Store;

// The administrator's calls: signing in, the dashboard, catalog changes sent to the gateway,
// orders, users, plans, codes and their export, custom texts and the update notice.
class StoreAdministration {
  public:
    // Keeps a reference without owning it: the store must outlive this object.
    explicit StoreAdministration(Store& store) : _store(store) {}

    std::optional<Json> _adminConfig() const;
    // Reads pass get = true and no payload; changes pass false with a JSON body, such as
    // {"order_id": "7"} for fulfillOrder.
    QCoro::Task<Json> _adminCall(QString path, bool get = false, std::optional<Json> payload = std::nullopt);
    QCoro::Task<Json> adminDashboard();
    QCoro::Task<> adminLogin(QString username, QString password, bool bootstrap);

    QCoro::Task<Json> ensureFixedProductCard(QString packId);
    QCoro::Task<> _adminCloudPost(QString path, Json body);
    // Store's implementation finishes quietly when there is no administrator token, whereas its
    // _adminCloudPost throws, so completion here does not prove that anything was sent.
    QCoro::Task<> _syncCloudPack(Pack pack);
    Json _productRecord(const Pack& pack) const;

    QCoro::Task<QList<Json>> adminOrders();
    QCoro::Task<> fulfillOrder(QString orderId);
    QCoro::Task<> revertOrder(QString orderId);
    QCoro::Task<> deleteOrder(QString orderId);
    QCoro::Task<> deleteOrders(QStringList orderIds);
    QCoro::Task<QList<Json>> adminUsers();
    QCoro::Task<> grantUserPack(QString username, QString packId);
    QCoro::Task<> setUserMembership(QString username, QString planId);
    QCoro::Task<> revokeUserMembership(QString username);
    QCoro::Task<> deleteUser(QString username);
    QCoro::Task<QList<Json>> adminMembershipPlans();
    QCoro::Task<> saveMembershipPlan(Json plan);
    QCoro::Task<> deleteMembershipPlan(QString id);
    QCoro::Task<QList<Json>> fixedProductCards();
    QCoro::Task<QList<Json>> adminCards();
    QCoro::Task<> revokeFixedProductCard(QString cardId);
    QCoro::Task<> deleteFixedRedemption(QString redemptionId);
    QString _cardExportFile() const;
    QString exportCards(const QList<Json>& fixedCards, const QList<Json>& adminCards) const;
    QCoro::Task<QMap<QString, QString>> adminCustomTexts();
    QCoro::Task<> saveCustomTexts(QList<QPair<QString, QString>> texts);
    QCoro::Task<> publishUpdate(QString version, QString releaseUrl, QString notes);

  private:
    Store& _store;
};
