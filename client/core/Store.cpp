#include "core/Store.h"

#include "core/ConfigFiles.h"
#include "core/DemoCatalog.h"
#include "core/Failures.h"
#include "core/StoreAccount.h"

#include <QTimer>

struct Store::Domains {
    explicit Domains(Store& store) : account(store) {}

    StoreAccount account;
};

Store::Store(std::shared_ptr<const Platform> platform, QObject* parent)
    : QObject(parent), sources(DemoCatalog::sources()), packs(DemoCatalog::packs()),
      _platform(std::move(platform)), _domains(std::make_unique<Domains>(*this)) {}

Store::~Store() = default;

// --- Lookups ---------------------------------------------------------------------------

Source Store::source(const QString& id) const {
    for (const Source& s : sources) {
        if (s.id == id) return s;
    }
    return Source{id, id};
}

int Store::sourcePackCount(const Source& source) const {
    return static_cast<int>(
        std::count_if(packs.begin(), packs.end(), [&](const Pack& p) { return p.source == source.id; }));
}

QString Store::text(const QString& key, const QString& fallback) const {
    auto it = customTexts.constFind(key);
    return it != customTexts.constEnd() ? *it : fallback;
}

// --- Listeners -------------------------------------------------------------------------

int Store::addListener(Listener listener) {
    return addListener(std::move(listener), ~StoreDomains());
}

int Store::addListener(Listener listener, StoreDomains domains) {
    const int id = _nextListenerId++;
    _listeners.append({id, std::move(listener), domains});
    return id;
}

void Store::removeListener(int id) {
    _listeners.removeIf([id](const Registration& entry) { return entry.id == id; });
}

void Store::notifyListeners() {
    const auto listeners = _listeners; // a listener may unregister while being called
    for (const Registration& entry : listeners)
        entry.listener();
    Q_EMIT changed();
}

void Store::notifyListeners(StoreDomain domain) {
    const auto listeners = _listeners;
    for (const Registration& entry : listeners) {
        if (entry.domains.testFlag(domain)) entry.listener();
    }
    Q_EMIT domainChanged(domain);
    Q_EMIT changed();
}

// --- Configuration ---------------------------------------------------------------------

ClientSettings Store::settings() const {
    return ClientSettings::load(_platform->executableDir());
}

QCoro::Task<std::optional<Json>> Store::_clientConfig() {
    const QString root = _platform->fixedRoot();
    co_return firstJsonObjectFile({
        _platform->executableDir() + QStringLiteral("/data/client_config.json"),
        root + QStringLiteral("/data/client_config.json"),
        root + QStringLiteral("/data/cloud_test.json"),
    });
}

QCoro::Task<bool> Store::_cloudTestEnabled() {
    const std::optional<Json> config = co_await _clientConfig();
    co_return config&& isJsonTrue(*config, "enabled");
}

std::optional<Json> Store::_fixedClientConfig() const {
    return readJsonObjectFile(_platform->fixedRoot() + QStringLiteral("/data/client_config.json"));
}

std::optional<Json> Store::_fixedCloudTestConfig() const {
    return readJsonObjectFile(_platform->fixedRoot() + QStringLiteral("/data/cloud_test.json"));
}

// --- Follow-up steps -------------------------------------------------------------------

QCoro::Task<> Store::_followUp(QCoro::Task<> step, QString failurePrefix) {
    try {
        co_await std::move(step);
    } catch (const std::exception& e) {
        _reportFollowUpFailure(failurePrefix, e);
    }
}

void Store::_reportFollowUpFailure(const QString& failurePrefix, const std::exception& failure) {
    const QString message = failurePrefix + textForm(failure);
    QTimer::singleShot(0, this, [this, message] { Q_EMIT followUpFailed(message); });
}

// --- Account ---------------------------------------------------------------------------

quint64 Store::session() const {
    return _domains->account.session();
}

bool Store::signedIn() const {
    return _domains->account.signedIn();
}

QCoro::Task<> Store::login(QString username, QString password, bool registerAccount) {
    return _domains->account.login(std::move(username), std::move(password), registerAccount);
}

void Store::logout() {
    _domains->account.logout();
}

QCoro::Task<> Store::refreshAccount() {
    return _domains->account.refreshAccount();
}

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

QCoro::Task<> Store::deleteAccountHistory(QString type, QString id) {
    return _domains->account.deleteAccountHistory(std::move(type), std::move(id));
}
