#include "catalog/CatalogCache.h"

#include "core/Clock.h"
#include "storage/CatalogRepository.h"

std::shared_ptr<const std::string> CatalogCache::body(Database& db, const Builder& build) {
    const std::int64_t now = Clock::nowMs();
    {
        std::lock_guard lock(_mutex);
        if (_body && now - _checkedAtMs < _checkEveryMs) return _body;
    }
    const std::int64_t revision = CatalogRepository(db).revision();
    {
        std::lock_guard lock(_mutex);
        if (_body && revision == _revision) {
            _checkedAtMs = now;
            return _body;
        }
    }
    auto fresh = std::make_shared<const std::string>(build(db));
    std::lock_guard lock(_mutex);
    _body = fresh;
    _revision = revision;
    _checkedAtMs = now;
    return fresh;
}

void CatalogCache::invalidate() {
    std::lock_guard lock(_mutex);
    _checkedAtMs = 0;
}
