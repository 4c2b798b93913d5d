/*
 * Gives the rest of the client one object to talk to. The Store itself holds the sources, packs,
 * custom texts and listeners, and does the lookups, change notices, configuration reads and
 * follow-up reports. Other calls are passed on to seven domain objects, each built with a
 * reference back to the Store, through which they can share its data and reach one another. A
 * change is announced to the listeners first and by Qt signals afterwards.
 */
#include "core/Store.h"

#include "admin/PackUploads.h"
#include "admin/StoreAdministration.h"
#include "core/CatalogPrefetch.h"
#include "core/ConfigFiles.h"
#include "core/DemoCatalog.h"
#include "core/Failures.h"
#include "core/StoreAccount.h"
#include "core/StoreCatalog.h"
#include "core/StoreOrders.h"
#include "downloads/StoreDownloads.h"
#include "helpdesk/StoreTickets.h"

#include <QTimer>

// Defined here and not inside the class, so that code using the Store does not have to include the
// headers of all the domains.
struct Store::Domains {
    // Runs while the Store is still being constructed and _domains is not yet set. A domain's
    // constructor may keep the reference, but must not call a Store method that is forwarded to a
    // domain.
    explicit Domains(Store& store)
        : catalog(store), account(store), orders(store), downloads(store), tickets(store),
          administration(store), uploads(store) {}

    // Built in the order written and destroyed in reverse, so the catalog is there first and goes
    // last. A domain's destructor must not count on the ones declared after it.
    StoreCatalog catalog;
    StoreAccount account;
    StoreOrders orders;
    StoreDownloads downloads;
    StoreTickets tickets;
    StoreAdministration administration;
    PackUploads uploads;
};

// The demo sources and packs are in place from the start, so lookups have something to find before
// any catalog is loaded.
Store::Store(std::shared_ptr<const Platform> platform, QObject* parent)
    : QObject(parent), sources(DemoCatalog::sources()), packs(DemoCatalog::packs()),
      _platform(std::move(platform)), _domains(std::make_unique<Domains>(*this)) {}

// Has to be defined where Domains is complete, because the unique_ptr deletes it here.
Store::~Store() = default;

// --- Lookups ---------------------------------------------------------------------------

Source Store::source(const QString& id) const {
    for (const Source& s : sources) {
        if (s.id == id) return s;
    }
    // An unknown id still gives a usable Source: the id stands in as the name and the colour is
    // the default one. Callers therefore cannot tell from the result alone that nothing was found.
    return Source{id, id};
}

// Goes through the whole pack list on each call and compares ids only, so unpublished packs are
// counted too.
int Store::sourcePackCount(const Source& source) const {
    return static_cast<int>(
        std::count_if(packs.begin(), packs.end(), [&](const Pack& p) { return p.source == source.id; }));
}

// The fallback is for a missing key only; a text stored as empty is returned empty.
QString Store::text(const QString& key, const QString& fallback) const {
    auto it = customTexts.constFind(key);
    return it != customTexts.constEnd() ? *it : fallback;
}

// --- Listeners -------------------------------------------------------------------------

int Store::addListener(Listener listener) {
    // Inverting an empty flag set turns every flag on, so this listener hears all domains.
    return addListener(std::move(listener), ~StoreDomains());
}

int Store::addListener(Listener listener, StoreDomains domains) {
    // Ids count upwards and are not handed out again, so an old id cannot remove a later listener.
    // The caller has to keep the id for removeListener().
    const int id = _nextListenerId++;
    _listeners.append({id, std::move(listener), domains});
    return id;
}

void Store::removeListener(int id) {
    // An id that is not registered, or was already removed, changes nothing.
    _listeners.removeIf([id](const Registration& entry) { return entry.id == id; });
}

// Calls every listener whatever domains it asked for, and emits changed() without domainChanged().
// A slot that listens to domainChanged() alone hears nothing from this form.
void Store::notifyListeners() {
    const auto listeners = _listeners; // a listener may unregister while being called
    for (const Registration& entry : listeners)
        entry.listener();
    Q_EMIT changed();
}

void Store::notifyListeners(StoreDomain domain) {
    // The copy fixes who is called in this round: a listener added meanwhile waits for the next
    // one, and one removed meanwhile may still be called once. Whatever a listener captures must
    // allow for that.
    const auto listeners = _listeners;
    for (const Registration& entry : listeners) {
        if (entry.domains.testFlag(domain)) entry.listener();
    }
    // The specific signal goes out before the general one. changed() follows for any domain, so a
    // slot connected to both runs twice for one change.
    Q_EMIT domainChanged(domain);
    Q_EMIT changed();
}

// --- Configuration ---------------------------------------------------------------------

ClientSettings Store::settings() const {
    // The Store keeps no copy, so each call asks ClientSettings again. Code that needs several
    // values should hold on to one result.
    return ClientSettings::load(_platform->dataDir());
}

// Has nothing to wait for and runs to its end in one go; it is a task only in form, so callers
// must still co_await it.
QCoro::Task<std::optional<Json>> Store::_clientConfig() {
    co_return firstJsonObjectFile(clientConfigCandidates(*_platform));
}

QCoro::Task<bool> Store::_cloudTestEnabled() {
    const std::optional<Json> config = co_await _clientConfig();
    // The left side guards the dereference: with no configuration the answer is false.
    co_return config&& isJsonTrue(*config, "enabled");
}

// Looks at one path under the fixed root, where _clientConfig() works from a list of candidates.
std::optional<Json> Store::_fixedClientConfig() const {
    return readJsonObjectFile(_platform->fixedRoot() + QStringLiteral("/data/client_config.json"));
}

// --- Follow-up steps -------------------------------------------------------------------

QCoro::Task<> Store::_followUp(QCoro::Task<> step, QString failurePrefix) {
    // A failed follow-up is reported and not passed on, so it does not undo the main action that
    // came before it. Only exceptions derived from std::exception are caught; others still reach
    // whoever awaits this task.
    try {
        co_await std::move(step);
    } catch (const std::exception& e) {
        _reportFollowUpFailure(failurePrefix, e);
    }
}

void Store::_reportFollowUpFailure(const QString& failurePrefix, const std::exception& failure) {
    // The message is made now because the exception no longer exists when the timer fires.
    const QString message = failurePrefix + textForm(failure);
    // The zero timer puts the signal off until control is back in the event loop, so slots do not
    // run inside the failing coroutine. Passing this as the context drops the call if the Store is
    // destroyed first.
    QTimer::singleShot(0, this, [this, message] { Q_EMIT followUpFailed(message); });
}

// --- Catalog, custom texts and update notice -------------------------------------------

void Store::offerStartCatalog(std::unique_ptr<CatalogPrefetch> prefetch) {
    // Ownership moves to the catalog domain; the caller's pointer is empty afterwards.
    _domains->catalog.offerStartCatalog(std::move(prefetch));
}

// Not a coroutine itself: it hands back the domain's own task, so a failure inside reaches the
// code that awaits it. The other forwarders that return a task work the same way, and none of them
// catches anything.
QCoro::Task<> Store::loadCloudCatalog() {
    return _domains->catalog.loadCloudCatalog();
}

QCoro::Task<> Store::loadCustomTexts() {
    return _domains->catalog.loadCustomTexts();
}

QCoro::Task<> Store::checkForUpdate() {
    return _domains->catalog.checkForUpdate();
}

bool Store::updateAvailable() const {
    return _domains->catalog.updateAvailable();
}

Source Store::addSource(const QString& name) {
    return _domains->catalog.addSource(name);
}

void Store::renameSource(const Source& source, const QString& name) {
    _domains->catalog.renameSource(source, name);
}

void Store::deleteSource(const Source& source) {
    _domains->catalog.deleteSource(source);
}

// The result may be empty, so callers have to test it before using the pack.
std::optional<Pack> Store::switchPublish(const Pack& pack) {
    return _domains->catalog.switchPublish(pack);
}

void Store::deletePack(const Pack& pack) {
    _domains->catalog.deletePack(pack);
}

void Store::addPack(const Pack& pack) {
    _domains->catalog.addPack(pack);
}

// --- Account ---------------------------------------------------------------------------

quint64 Store::session() const {
    return _domains->account.session();
}

bool Store::signedIn() const {
    return _domains->account.signedIn();
}

// Arguments of tasks are taken by value and moved on, because a task can still be running when the
// caller's own variables are gone. A reference parameter could dangle after the first suspension.
QCoro::Task<> Store::login(QString username, QString password, bool registerAccount) {
    return _domains->account.login(std::move(username), std::move(password), registerAccount);
}

void Store::logout() {
    _domains->account.logout();
}

QCoro::Task<> Store::refreshAccount() {
    return _domains->account.refreshAccount();
}

// An ordinary call that is over when it returns, so the pack can be passed by reference, unlike in
// the tasks.
bool Store::permitted(const Pack& pack) const {
    return _domains->account.permitted(pack);
}

bool Store::memberActive() const {
    return _domains->account.memberActive();
}

QString Store::memberExpiryText() const {
    return _domains->account.memberExpiryText();
}

QString Store::memberBadgeText() const {
    return _domains->account.memberBadgeText();
}

QCoro::Task<> Store::loadAccountHistory() {
    return _domains->account.loadAccountHistory();
}

// Both arguments are strings, so swapping type and id would compile without a warning.
QCoro::Task<> Store::deleteAccountHistory(QString type, QString id) {
    return _domains->account.deleteAccountHistory(std::move(type), std::move(id));
}

// --- Plans, orders and redemption ------------------------------------------------------

QCoro::Task<> Store::loadMembershipPlans() {
    return _domains->orders.loadMembershipPlans();
}

QCoro::Task<Json> Store::createOrder(QString kind, std::optional<QString> packId,
                                     std::optional<QString> planId) {
    // Pack and plan are both optional and are passed on as given; whether they fit the kind is not
    // checked at this level.
    return _domains->orders.createOrder(std::move(kind), std::move(packId), std::move(planId));
}

QCoro::Task<QString> Store::redeem(QString code) {
    return _domains->orders.redeem(std::move(code));
}

// --- Downloads -------------------------------------------------------------------------

QString Store::_desktopRoot() const {
    // A domain is handed the Store and none of its siblings, so forwarders like this one are how
    // one domain can use another's method.
    return _domains->downloads._desktopRoot();
}

QString Store::_exportRoot() const {
    return _domains->downloads._exportRoot();
}

QString Store::_downloadHistoryFile() const {
    return _domains->downloads._downloadHistoryFile();
}

// Static, so it needs no Store object and cannot depend on any state held by one.
QString Store::_safePathName(const QString& text) {
    return StoreDownloads::_safePathName(text);
}

QCoro::Task<DownloadOutcome> Store::download(Pack pack, std::optional<QString> saveDir) {
    return _domains->downloads.download(std::move(pack), std::move(saveDir));
}

// The pointer is only borrowed and is passed on untested, null included. The job must still exist
// during the call.
void Store::cancelDownload(const Job* job) {
    _domains->downloads.cancel(job);
}

QCoro::Task<Json> Store::_cosDownloadInfo(QString packId, int fileIndex, Json config) {
    return _domains->downloads._cosDownloadInfo(std::move(packId), fileIndex, std::move(config));
}

// The job is shared and not copied, so the transfer and the queue see the same progress and the
// same cancelled flag. It can also outlive its place in the queue.
QCoro::Task<QString> Store::_downloadFromCos(Pack pack, std::shared_ptr<Job> job, QString folder) {
    return _domains->downloads._downloadFromCos(std::move(pack), std::move(job), std::move(folder));
}

QString Store::_findSevenZip() const {
    return _domains->downloads._findSevenZip();
}

QCoro::Task<> Store::_extractArchive(QString archive, QString folder, QString password) {
    return _domains->downloads._extractArchive(std::move(archive), std::move(folder), std::move(password));
}

QCoro::Task<> Store::loadDownloadedItems() {
    return _domains->downloads.loadDownloadedItems();
}

QCoro::Task<> Store::_saveDownloadedItems() {
    return _domains->downloads._saveDownloadedItems();
}

// Taking a copy matters here: the item often comes from a list that may change while the deletion
// is running.
QCoro::Task<> Store::deleteDownloaded(DownloadedItem item) {
    return _domains->downloads.deleteDownloaded(std::move(item));
}

void Store::openDownloaded(const DownloadedItem& item) const {
    _domains->downloads.openDownloaded(item);
}

// --- Help desk -------------------------------------------------------------------------

QCoro::Task<QList<Json>> Store::_ticketRequest(QString path, bool admin, bool get,
                                               std::optional<Json> payload) {
    // Two bools stand side by side, admin before get, and the compiler will not notice a swap.
    // Check the order at each call.
    return _domains->tickets._ticketRequest(std::move(path), admin, get, std::move(payload));
}

QCoro::Task<> Store::loadTickets() {
    return _domains->tickets.loadTickets();
}

QCoro::Task<QString> Store::submitTicketRemote(QString subject, QString detail,
                                               std::optional<QString> screenshot) {
    return _domains->tickets.submitTicketRemote(std::move(subject), std::move(detail), std::move(screenshot));
}

// Returns its text at once with nothing to await, where submitTicketRemote() gives a task.
QString Store::submitTicket() {
    return _domains->tickets.submitTicket();
}

QCoro::Task<> Store::deleteMyTicket(QString ticketId) {
    return _domains->tickets.deleteMyTicket(std::move(ticketId));
}

QCoro::Task<QList<Json>> Store::adminTickets() {
    return _domains->tickets.adminTickets();
}

QCoro::Task<> Store::replyAdminTicket(QString ticketId, QString body, std::optional<QString> image) {
    return _domains->tickets.replyAdminTicket(std::move(ticketId), std::move(body), std::move(image));
}

QCoro::Task<> Store::deleteAdminTicket(QString ticketId) {
    return _domains->tickets.deleteAdminTicket(std::move(ticketId));
}

// --- Administration --------------------------------------------------------------------

std::optional<Json> Store::_adminConfig() const {
    return _domains->administration._adminConfig();
}

// Here get is the only bool, directly after the path; _ticketRequest() has admin in that place, so
// a call cannot be carried over from one to the other unchanged.
QCoro::Task<Json> Store::_adminCall(QString path, bool get, std::optional<Json> payload) {
    return _domains->administration._adminCall(std::move(path), get, std::move(payload));
}

QCoro::Task<Json> Store::adminDashboard() {
    return _domains->administration.adminDashboard();
}

QCoro::Task<> Store::adminLogin(QString username, QString password, bool bootstrap) {
    return _domains->administration.adminLogin(std::move(username), std::move(password), bootstrap);
}

QCoro::Task<Json> Store::ensureFixedProductCard(QString packId) {
    return _domains->administration.ensureFixedProductCard(std::move(packId));
}

QCoro::Task<> Store::_adminCloudPost(QString path, Json body) {
    return _domains->administration._adminCloudPost(std::move(path), std::move(body));
}

QCoro::Task<> Store::_syncCloudPack(Pack pack) {
    return _domains->administration._syncCloudPack(std::move(pack));
}

Json Store::_productRecord(const Pack& pack) const {
    return _domains->administration._productRecord(pack);
}

QCoro::Task<QList<Json>> Store::adminOrders() {
    return _domains->administration.adminOrders();
}

QCoro::Task<> Store::fulfillOrder(QString orderId) {
    return _domains->administration.fulfillOrder(std::move(orderId));
}

QCoro::Task<> Store::revertOrder(QString orderId) {
    return _domains->administration.revertOrder(std::move(orderId));
}

QCoro::Task<> Store::deleteOrder(QString orderId) {
    return _domains->administration.deleteOrder(std::move(orderId));
}

// The whole list goes to the domain in one call; there is no loop over deleteOrder() here, so this
// level gives no partial result to report.
QCoro::Task<> Store::deleteOrders(QStringList orderIds) {
    return _domains->administration.deleteOrders(std::move(orderIds));
}

QCoro::Task<QList<Json>> Store::adminUsers() {
    return _domains->administration.adminUsers();
}

// The user name comes first and the id second, as in setUserMembership(). Both are strings, so the
// compiler does not catch a swap.
QCoro::Task<> Store::grantUserPack(QString username, QString packId) {
    return _domains->administration.grantUserPack(std::move(username), std::move(packId));
}

QCoro::Task<> Store::setUserMembership(QString username, QString planId) {
    return _domains->administration.setUserMembership(std::move(username), std::move(planId));
}

QCoro::Task<> Store::revokeUserMembership(QString username) {
    return _domains->administration.revokeUserMembership(std::move(username));
}

QCoro::Task<> Store::deleteUser(QString username) {
    return _domains->administration.deleteUser(std::move(username));
}

QCoro::Task<QList<Json>> Store::adminMembershipPlans() {
    return _domains->administration.adminMembershipPlans();
}

// The plan is moved on, so a caller that still needs its row should pass a copy.
QCoro::Task<> Store::saveMembershipPlan(Json plan) {
    return _domains->administration.saveMembershipPlan(std::move(plan));
}

QCoro::Task<> Store::deleteMembershipPlan(QString id) {
    return _domains->administration.deleteMembershipPlan(std::move(id));
}

QCoro::Task<QList<Json>> Store::fixedProductCards() {
    return _domains->administration.fixedProductCards();
}

QCoro::Task<QList<Json>> Store::adminCards() {
    return _domains->administration.adminCards();
}

QCoro::Task<> Store::revokeFixedProductCard(QString cardId) {
    return _domains->administration.revokeFixedProductCard(std::move(cardId));
}

QCoro::Task<> Store::deleteFixedRedemption(QString redemptionId) {
    return _domains->administration.deleteFixedRedemption(std::move(redemptionId));
}

QString Store::_cardExportFile() const {
    return _domains->administration._cardExportFile();
}

// Fetches nothing itself: the caller loads both lists beforehand, and fixedProductCards() and
// adminCards() return them in the type wanted here. The two lists have the same type, so their
// order at the call matters.
QString Store::exportCards(const QList<Json>& fixedCards, const QList<Json>& adminCards) const {
    return _domains->administration.exportCards(fixedCards, adminCards);
}

QCoro::Task<QMap<QString, QString>> Store::adminCustomTexts() {
    return _domains->administration.adminCustomTexts();
}

// Takes a list of pairs, while adminCustomTexts() returns a map. The list keeps the caller's order
// and can hold a key twice, so it has to be built from the map and not passed straight through.
QCoro::Task<> Store::saveCustomTexts(QList<QPair<QString, QString>> texts) {
    return _domains->administration.saveCustomTexts(std::move(texts));
}

QCoro::Task<> Store::publishUpdate(QString version, QString releaseUrl, QString notes) {
    return _domains->administration.publishUpdate(std::move(version), std::move(releaseUrl),
                                                  std::move(notes));
}

// --- Uploads ---------------------------------------------------------------------------

QString Store::_keepPickedImage(const QString& pickedPath, const QString& folder,
                                const QString& prefix) const {
    // A plain call, so the paths can be references; the two uploads below are tasks and take their
    // strings by value.
    return _domains->uploads._keepPickedImage(pickedPath, folder, prefix);
}

QCoro::Task<QString> Store::_uploadCloudImage(QString packId, QString kind, QString path) {
    return _domains->uploads._uploadCloudImage(std::move(packId), std::move(kind), std::move(path));
}

QCoro::Task<QString> Store::_uploadCosFiles(QString packId, QStringList files, QStringList names) {
    // Files and names travel as two separate lists. Their lengths are not compared here, so a
    // caller that pairs them by position must keep them in step.
    return _domains->uploads._uploadCosFiles(std::move(packId), std::move(files), std::move(names));
}

QCoro::Task<QString> Store::_uploadDirectlyToCloud(QString packId, QStringList files, QStringList names,
                                                   Json config) {
    // The configuration comes from the caller and is not read here, so the upload works with
    // exactly the one the caller chose.
    return _domains->uploads._uploadDirectlyToCloud(std::move(packId), std::move(files), std::move(names),
                                                    std::move(config));
}
