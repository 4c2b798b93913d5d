#include "core/Store.h"

#include "core/DemoCatalog.h"

Store::Store(std::shared_ptr<const Platform> platform, QObject* parent)
    : QObject(parent), sources(DemoCatalog::sources()), packs(DemoCatalog::packs()),
      _platform(std::move(platform)) {}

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

int Store::addListener(Listener listener) {
    const int id = _nextListenerId++;
    _listeners.append({id, std::move(listener)});
    return id;
}

void Store::removeListener(int id) {
    _listeners.removeIf([id](const auto& entry) { return entry.first == id; });
}

void Store::notifyListeners() {
    const auto listeners = _listeners; // a listener may unregister while being called
    for (const auto& entry : listeners)
        entry.second();
    Q_EMIT changed();
}

ClientSettings Store::settings() const {
    return ClientSettings::load(_platform->executableDir());
}
