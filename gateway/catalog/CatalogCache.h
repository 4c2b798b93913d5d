#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class Database;

// The public answers of the store front (catalog, custom texts, update notice,
// membership plans), each built once and served from memory until the store
// front changes: they are the same for everyone and read by every client's
// refresh. Changes are counted in the database (revision "catalog"), so every
// instance sees changes made by any other within checkEveryMs.
class CatalogCache {
  public:
    using Builder = std::function<std::string(Database&)>;

    explicit CatalogCache(std::int64_t checkEveryMs) : _checkEveryMs(checkEveryMs) {}

    // The answer called name, built with build when there is none for the current revision.
    std::shared_ptr<const std::string> body(Database& db, const std::string& name, const Builder& build);
    // The answer called name when it is held and its revision needs no look
    // now: served without touching the database. Null otherwise.
    std::shared_ptr<const std::string> held(const std::string& name);
    // Makes the next request look at the revision (after a change on this instance).
    void invalidate();

  private:
    // The revision the cached answers belong to, looked up when due.
    std::int64_t currentRevision(Database& db);

    std::int64_t _checkEveryMs;
    std::mutex _mutex;
    std::map<std::string, std::shared_ptr<const std::string>> _bodies;
    std::int64_t _revision = -1;
    std::int64_t _checkedAtMs = 0;
};
