#pragma once

#include "core/ClientSettings.h"
#include "core/OrderedJson.h"
#include "core/Records.h"
#include "core/StoreDomain.h"
#include "downloads/DownloadOutcome.h"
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
// The Store holds the data and the configuration every area reads; the logic of each area
// lives in one class in the area's folder (StoreCatalog, StoreAccount and StoreOrders in
// core/, StoreDownloads in downloads/, StoreTickets in helpdesk/, StoreAdministration and
// PackUploads in admin/). The Store owns them and its operations delegate to them.
class CatalogPrefetch;

class Store : public QObject {
    Q_OBJECT

  public:
    explicit Store(std::shared_ptr<const Platform> platform = Platform::system(), QObject* parent = nullptr);
    ~Store() override;

    // --- State, in this order ---------------------------------------------------------
    QList<Source> sources;
    QList<Pack> packs;
    QList<std::shared_ptr<Job>> jobs; // newest first; the queue, its page and the transfer share each job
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
    bool catalogLoadFailed = false; // the last catalog load failed; the catalog shown is older
    std::optional<QString> latestVersion;
    std::optional<QString> releaseUrl;
    QString deviceId = QStringLiteral("VXG-OVJSJ-736");

    // --- Lookups -----------------------------------------------------------------------
    // The source with this id. Drawing may still hold packs of a source that a catalog load
    // has just removed: an unknown id answers a stand-in named after the id.
    Source source(const QString& id) const;
    int sourcePackCount(const Source& source) const;
    // The custom text under key when present (even when empty), otherwise fallback.
    QString text(const QString& key, const QString& fallback) const;

    // --- Listeners ---------------------------------------------------------------------
    using Listener = std::function<void()>;
    // The listener hears every notice.
    int addListener(Listener listener);
    // The listener hears only the notices of these domains and those that name none.
    int addListener(Listener listener, StoreDomains domains);
    void removeListener(int id);
    // A change that may concern any domain: calls every listener in registration order,
    // then emits changed().
    void notifyListeners();
    // A change within one domain: calls the listeners of that domain in registration order,
    // then emits domainChanged(domain) and changed().
    void notifyListeners(StoreDomain domain);

    // --- Configuration -----------------------------------------------------------------
    const Platform& platform() const { return *_platform; }
    ClientSettings settings() const;
    // The client configuration, read from disk at every call; nothing when no candidate
    // holds a JSON object. A candidate that is not valid JSON makes this fail.
    QCoro::Task<std::optional<Json>> _clientConfig();
    QCoro::Task<bool> _cloudTestEnabled();
    // The configuration at the fixed path only, used by the administrator's sync and uploads.
    std::optional<Json> _fixedClientConfig() const;

    // --- Catalog, custom texts and update notice ----------------------------------------
    // The catalog asked for at the program's start; the first public catalog load takes its
    // answer instead of asking again, and asks again only when that request failed.
    void offerStartCatalog(std::unique_ptr<CatalogPrefetch> prefetch);
    QCoro::Task<> loadCloudCatalog();
    QCoro::Task<> loadCustomTexts();
    QCoro::Task<> checkForUpdate();
    // Whether latestVersion is newer than this client's version.
    bool updateAvailable() const;

    // --- Account, plans, orders and redemption ------------------------------------------
    // Both a user name and an access token are present.
    bool signedIn() const;
    // Signs in (or registers) and then loads the account history and the tickets. In local
    // mode any name signs in with a placeholder token. Raises when the gateway refuses.
    QCoro::Task<> login(QString username, QString password, bool registerAccount);
    // Ends the session at once; the gateway is not told.
    void logout();
    // Re-reads membership expiry and owned packs; a refused status changes nothing.
    QCoro::Task<> refreshAccount();
    // Free preview, owned, or an active membership, tested in that order.
    bool permitted(const Pack& pack) const;
    // A membership expiry strictly later than now; read afresh at every use.
    bool memberActive() const;
    // The membership state as one text, and the short badge of the top bar.
    QString memberExpiryText() const;
    QString memberBadgeText() const;
    QCoro::Task<> loadAccountHistory();
    // Hides one entry of the account history on the gateway, then reloads the history.
    QCoro::Task<> deleteAccountHistory(QString type, QString id);
    QCoro::Task<> loadMembershipPlans();
    // Creates a "membership" or "pack" order and answers it as the gateway sent it.
    QCoro::Task<Json> createOrder(QString kind, std::optional<QString> packId = std::nullopt,
                                  std::optional<QString> planId = std::nullopt);
    // Redeems a card code; answers the message for the user. Only transport failures raise.
    QCoro::Task<QString> redeem(QString code);

    // --- Downloads ---------------------------------------------------------------------
    // The program's desktop folder, the default export folder and the history file.
    QString _desktopRoot() const;
    QString _exportRoot() const;
    QString _downloadHistoryFile() const;
    // text with \ / : * ? " < > | replaced by "_", then trimmed; never a name that leaves
    // its folder ("", "..", a device name of Windows).
    static QString _safePathName(const QString& text);

    // Starts a download and answers how it went, with the message for the user; never
    // fails. In cloud mode the answer comes when the transfer ends, otherwise at once.
    QCoro::Task<DownloadOutcome> download(Pack pack, std::optional<QString> saveDir);
    // Stops a job of the queue; what its transfer wrote stays for the next download.
    void cancelDownload(const Job* job);
    // The object-storage address answer for one file of a pack.
    QCoro::Task<Json> _cosDownloadInfo(QString packId, int fileIndex, Json config);
    // Fetches every file of the pack into folder, extracts an archive and records the
    // download; answers the final message.
    QCoro::Task<QString> _downloadFromCos(Pack pack, std::shared_ptr<Job> job, QString folder);

    // The path of the first 7-Zip candidate that exists, looked for anew at every call.
    QString _findSevenZip() const;
    QCoro::Task<> _extractArchive(QString archive, QString folder, QString password);

    QCoro::Task<> loadDownloadedItems();
    QCoro::Task<> _saveDownloadedItems();
    QCoro::Task<> deleteDownloaded(DownloadedItem item);
    void openDownloaded(const DownloadedItem& item) const;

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
    QCoro::Task<QString> submitTicketRemote(QString subject, QString detail,
                                            std::optional<QString> screenshot);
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
    // Signs the administrator in; with bootstrap, creates the administrator account first
    // with the one-time credential of the administrator configuration.
    QCoro::Task<> adminLogin(QString username, QString password, bool bootstrap);

    // Local catalog edits. Records are matched by id; each edit notifies the listeners.
    Source addSource(const QString& name);
    void renameSource(const Source& source, const QString& name);
    // Removes the source together with every pack of it.
    void deleteSource(const Source& source);
    // Inverts the pack's published flag; answers the pack as it now stands.
    std::optional<Pack> switchPublish(const Pack& pack);
    void deletePack(const Pack& pack);
    // Inserts the pack at the top of the catalog.
    void addPack(const Pack& pack);
    QCoro::Task<Json> ensureFixedProductCard(QString packId);

    // Catalog changes sent to the gateway named by the fixed-path configuration.
    QCoro::Task<> _adminCloudPost(QString path, Json body);
    // Sends the whole product record; does nothing while no administrator is signed in, and
    // fails as _adminCloudPost does when the fixed configuration is missing or not in cloud mode.
    QCoro::Task<> _syncCloudPack(Pack pack);
    Json _productRecord(const Pack& pack) const;

    // Icons, covers and pack files.
    inline static constexpr qint64 maxImageBytes = 5 * 1024 * 1024;
    // Copies a picked image into the images folder of its kind; answers the copy's path.
    QString _keepPickedImage(const QString& pickedPath, const QString& folder, const QString& prefix) const;
    // Answers the address of the stored image.
    QCoro::Task<QString> _uploadCloudImage(QString packId, QString kind, QString path);
    // Puts the files into object storage under their download names; answers the summary.
    QCoro::Task<QString> _uploadCosFiles(QString packId, QStringList files, QStringList names);
    QCoro::Task<QString> _uploadDirectlyToCloud(QString packId, QStringList files, QStringList names,
                                                Json config);

    // Orders and revenue: the order rows, and the repairs of what a payment callback missed.
    QCoro::Task<QList<Json>> adminOrders();
    QCoro::Task<> fulfillOrder(QString orderId);
    QCoro::Task<> revertOrder(QString orderId);
    QCoro::Task<> deleteOrder(QString orderId);
    QCoro::Task<> deleteOrders(QStringList orderIds);
    // Users and their rights.
    QCoro::Task<QList<Json>> adminUsers();
    QCoro::Task<> grantUserPack(QString username, QString packId);
    QCoro::Task<> setUserMembership(QString username, QString planId);
    QCoro::Task<> revokeUserMembership(QString username);
    QCoro::Task<> deleteUser(QString username);
    // Membership plans, published or withdrawn.
    QCoro::Task<QList<Json>> adminMembershipPlans();
    QCoro::Task<> saveMembershipPlan(Json plan);
    QCoro::Task<> deleteMembershipPlan(QString id);
    // Fixed product codes, older redemption codes and the code export.
    QCoro::Task<QList<Json>> fixedProductCards();
    QCoro::Task<QList<Json>> adminCards();
    QCoro::Task<> revokeFixedProductCard(QString cardId);
    QCoro::Task<> deleteFixedRedemption(QString redemptionId);
    // The export file on the user's desktop.
    QString _cardExportFile() const;
    // Writes both lists to the export file, replacing an earlier one; answers its path.
    QString exportCards(const QList<Json>& fixedCards, const QList<Json>& adminCards) const;
    // Interface text overrides, and the update notice every client is offered.
    QCoro::Task<QMap<QString, QString>> adminCustomTexts();
    QCoro::Task<> saveCustomTexts(QList<QPair<QString, QString>> texts);
    QCoro::Task<> publishUpdate(QString version, QString releaseUrl, QString notes);

    // --- Follow-up steps ----------------------------------------------------------------
    // Runs a step that follows an action the gateway or the disk already completed (a list
    // reload, the history file). Its failure does not undo or fail the action: it becomes
    // followUpFailed(failurePrefix + the failure's text).
    QCoro::Task<> _followUp(QCoro::Task<> step, QString failurePrefix);
    void _reportFollowUpFailure(const QString& failurePrefix, const std::exception& failure);
    // The session the answers of user requests belong to; it changes at every sign-in and
    // sign-out, so an answer that arrives after its session ended is dropped.
    quint64 session() const;

  Q_SIGNALS:
    void changed();
    // Emitted with every notice that names its domain, before changed().
    void domainChanged(StoreDomain domain);
    // A step after a completed action failed; the text is for the user. It is emitted on the
    // next turn of the event loop, so it follows the action's own message.
    void followUpFailed(const QString& message);

  private:
    struct Registration {
        int id;
        Listener listener;
        StoreDomains domains;
    };
    // One object for each area's logic, defined where the Store is.
    struct Domains;

    std::shared_ptr<const Platform> _platform;
    QList<Registration> _listeners;
    int _nextListenerId = 1;
    std::unique_ptr<Domains> _domains;
};
