#pragma once

#include "core/ClientSettings.h"
#include "core/Json.h"
#include "core/Records.h"
#include "platform/Platform.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The program's single model: the catalog, the download queue and library, the user's
// rights, tickets, plans, custom texts and the update notice. It performs every gateway
// operation; each operation that changes data ends by notifying the listeners.
//
// Operations are defined in the file of their area (core/, downloads/, helpdesk/, admin/).
class Store : public QObject {
    Q_OBJECT

public:
    explicit Store(std::shared_ptr<const Platform> platform = Platform::system(), QObject* parent = nullptr);

    // --- State, in this order ---------------------------------------------------------
    QList<Source> sources;
    QList<Pack> packs;
    QList<Job> jobs; // newest first
    QList<DownloadedItem> downloaded;
    QSet<QString> owned;
    QStringList entitlementLog; // newest first
    QList<Json> accountHistory;
    QMap<QString, QString> customTexts;
    QList<Json> membershipPlans;
    QList<Json> myTickets;
    QList<Ticket> localTickets; // newest first
    std::optional<QString> username;
    std::optional<QString> accessToken;
    std::optional<QString> adminToken;
    std::optional<QDateTime> memberUntil; // local time
    bool adminEnabled = false;
    bool catalogLoading = false;
    std::optional<QString> latestVersion;
    std::optional<QString> releaseUrl;
    QString deviceId = QStringLiteral("VXG-OVJSJ-736");

    // --- Lookups -----------------------------------------------------------------------
    // The source with this id; the id must name one (every pack's source does).
    const Source& source(const QString& id) const;
    Source& source(const QString& id);
    int sourcePackCount(const Source& source) const;
    // The custom text under key when present (even when empty), otherwise fallback.
    QString text(const QString& key, const QString& fallback) const;

    // --- Listeners ---------------------------------------------------------------------
    using Listener = std::function<void()>;
    int addListener(Listener listener);
    void removeListener(int id);
    // Calls every listener in registration order, then emits changed().
    void notifyListeners();

    // --- Configuration -----------------------------------------------------------------
    const Platform& platform() const { return *_platform; }
    ClientSettings settings() const;
    // The client configuration, read from disk at every call; nothing when no candidate
    // holds a JSON object. A candidate that is not valid JSON makes this fail.
    QCoro::Task<std::optional<Json>> _clientConfig();
    QCoro::Task<bool> _cloudTestEnabled();
    // The configuration at the fixed path only, used by the administrator's sync and uploads.
    std::optional<Json> _fixedClientConfig() const;
    std::optional<Json> _fixedCloudTestConfig() const;

    // --- Catalog, custom texts and update notice ----------------------------------------
    QCoro::Task<> loadCloudCatalog();
    QCoro::Task<> loadCustomTexts();
    QCoro::Task<> checkForUpdate();

    // --- Account, plans, orders and redemption ------------------------------------------
    // Free preview, owned, or an active membership, tested in that order.
    bool permitted(const Pack& pack) const;
    // A membership expiry strictly later than now; read afresh at every use.
    bool memberActive() const;
    // The membership state as one text, and the short badge of the top bar.
    QString memberExpiryText() const;
    QString memberBadgeText() const;
    QCoro::Task<> refreshAccount();
    QCoro::Task<> loadAccountHistory();
    QCoro::Task<> loadMembershipPlans();

    // --- Downloads ---------------------------------------------------------------------
    QCoro::Task<> loadDownloadedItems();

    // --- Help desk ---------------------------------------------------------------------
    // The largest screenshot or reply image, in bytes.
    static constexpr qint64 ticketImageLimit = 4194304;
    // One request to the ticket service: with the administrator's token when admin is set,
    // GET when get is set, otherwise POST of payload ({} when absent). Answers the rows of the
    // answer's "tickets". Local mode sends nothing and answers no rows.
    QCoro::Task<QList<Json>> _ticketRequest(QString path, bool admin = false, bool get = false,
                                            std::optional<Json> payload = std::nullopt);
    // Replaces myTickets with the signed-in user's tickets; nothing when signed out.
    QCoro::Task<> loadTickets();
    // Files a ticket (locally in local mode); answers its number.
    QCoro::Task<QString> submitTicketRemote(QString subject, QString detail, std::optional<QString> screenshot);
    // A local ticket: counted in localTickets, numbered "DX-" + the time in base 36.
    QString submitTicket();
    QCoro::Task<> deleteMyTicket(QString ticketId);
    QCoro::Task<QList<Json>> adminTickets();
    QCoro::Task<> replyAdminTicket(QString ticketId, QString body, std::optional<QString> image);
    QCoro::Task<> deleteAdminTicket(QString ticketId);

    // --- Administration ----------------------------------------------------------------
    // The administrator configuration (admin_config.json), or nothing.
    std::optional<Json> _adminConfig() const;
    // One administrator request; answers the decoded JSON object of the response.
    QCoro::Task<Json> _adminCall(QString path, bool get = false, std::optional<Json> payload = std::nullopt);
    QCoro::Task<Json> adminDashboard();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<const Platform> _platform;
    QList<QPair<int, Listener>> _listeners;
    int _nextListenerId = 1;
};
