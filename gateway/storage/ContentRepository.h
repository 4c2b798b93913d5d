/*
 * Declares the store of interface texts and update notices, which keeps no state beyond a
 * reference to the database.
 */
#pragma once

#include <map>
#include <optional>
#include <string>

class Database;

struct UpdateNotice {
    std::string version;
    std::string releaseUrl;
    std::string notes;
    // Filled when a notice is read; publishUpdate sets its own time.
    std::int64_t publishedAtMs = 0;
};

// Administrators' overrides of interface texts and the published update notice.
class ContentRepository {
  public:
    explicit ContentRepository(Database& db) : _db(db) {}

    std::map<std::string, std::string> texts();
    void setText(const std::string& key, const std::string& value);

    std::optional<UpdateNotice> latestUpdate();
    void publishUpdate(const UpdateNotice& notice);

  private:
    Database& _db;
};
