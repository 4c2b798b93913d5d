#include "catalog/CatalogCache.h"

#include "core/Clock.h"
#include "storage/CatalogRepository.h"

std::int64_t CatalogCache::currentRevision(Database& db) {
    const std::int64_t now = Clock::nowMs();
    {
        std::lock_guard lock(_mutex);
        if (_revision >= 0 && now - _checkedAtMs < _checkEveryMs) return _revision;
    }
    const std::int64_t revision = CatalogRepository(db).revision();
    std::lock_guard lock(_mutex);
    if (revision != _revision) {
        _bodies.clear();
        _revision = revision;
    }
    _checkedAtMs = now;
    return revision;
}

std::shared_ptr<const std::string> CatalogCache::body(Database& db, const std::string& name,
                                                      const Builder& build) {
    const std::int64_t revision = currentRevision(db);
    {
        std::lock_guard lock(_mutex);
        const auto cached = _bodies.find(name);
        if (cached != _bodies.end()) return cached->second;
    }
    // Built after the revision was read, so never older than it; kept only while no
    // newer revision has been seen meanwhile.
    auto fresh = std::make_shared<const std::string>(build(db));
    std::lock_guard lock(_mutex);
    if (_revision == revision) _bodies.emplace(name, fresh);
    return fresh;
}

std::shared_ptr<const std::string> CatalogCache::held(const std::string& name) {
    std::lock_guard lock(_mutex);
    if (_revision < 0 || Clock::nowMs() - _checkedAtMs >= _checkEveryMs) return nullptr;
    const auto cached = _bodies.find(name);
    return cached == _bodies.end() ? nullptr : cached->second;
}

void CatalogCache::invalidate() {
    std::lock_guard lock(_mutex);
    _checkedAtMs = 0;
}
