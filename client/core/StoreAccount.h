#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class Store;
struct Pack;

// Session and rights: signing in and out, the membership and owned packs, the account
// history. It keeps the session counter that tells answers of an ended session apart.
class StoreAccount {
  public:
    explicit StoreAccount(Store& store) : _store(store) {}

    quint64 session() const { return _session; }
    bool signedIn() const;
    QCoro::Task<> login(QString username, QString password, bool registerAccount);
    void logout();
    QCoro::Task<> refreshAccount();

    bool permitted(const Pack& pack) const;
    bool memberActive() const;
    QString memberExpiryText() const;
    QString memberBadgeText() const;

    QCoro::Task<> loadAccountHistory();
    QCoro::Task<> deleteAccountHistory(QString type, QString id);

  private:
    Store& _store;
    quint64 _session = 0;
};
