#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class Database;

// The public catalog answer, built once and served from memory until the catalog
// changes. Changes are counted in the database (revision "catalog"), so every
// instance sees changes made by any other within checkEveryMs.
class CatalogCache {
  public:
    using Builder = std::function<std::string(Database&)>;

    explicit CatalogCache(std::int64_t checkEveryMs) : _checkEveryMs(checkEveryMs) {}

    std::shared_ptr<const std::string> body(Database& db, const Builder& build);
    // Makes the next request look at the revision (after a change on this instance).
    void invalidate();

  private:
    std::int64_t _checkEveryMs;
    std::mutex _mutex;
    std::shared_ptr<const std::string> _body;
    std::int64_t _revision = -1;
    std::int64_t _checkedAtMs = 0;
};
