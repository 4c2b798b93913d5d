#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Database;

struct AdminRecord {
    std::int64_t id = 0;
    std::string username;
    std::string passwordHash;
};

struct AdminListing {
    std::string username;
    std::int64_t createdAtMs = 0;
};

// A generated bootstrap credential: only its hash is kept.
struct BootstrapCredential {
    std::string tokenHash;
    std::int64_t createdAtMs = 0;
};

// Administrator accounts and the single-use credential that creates the first.
class AdminRepository {
  public:
    explicit AdminRepository(Database& db) : _db(db) {}

    bool anyAdmin();
    std::optional<AdminRecord> findByUsername(const std::string& username);

    // The bootstrap row, made at first start and renewed at every start while
    // no administrator exists. Answers true when this call stored tokenHash as
    // the credential, a new credential that the operator must learn; then
    // whileStored ran before the change was committed.
    bool offerBootstrapCredential(
        const std::optional<std::string>& tokenHash, const std::function<void()>& whileStored = [] {});
    // The generated credential, while it is unused.
    std::optional<BootstrapCredential> unusedCredential();
    // True once the credential opened, or an administrator exists.
    bool bootstrapClosed();
    // Uses up the credential and creates the first administrator, both or
    // neither; answers nothing when the credential was used already.
    std::optional<std::int64_t> createFirstAdmin(const std::string& username,
                                                 const std::string& passwordHash);

    // The operator's commands. An administrator added by the operator closes the
    // bootstrap credential as the first one made with it would; answers nothing
    // when the name is taken.
    std::optional<std::int64_t> addAdmin(const std::string& username, const std::string& passwordHash);
    // Answers the administrator's id, or nothing for an unknown name.
    std::optional<std::int64_t> setPassword(const std::string& username, const std::string& passwordHash);
    std::vector<AdminListing> list();

  private:
    std::int64_t insertAdmin(const std::string& username, const std::string& passwordHash, std::int64_t now);

    Database& _db;
};
