/*
 * Keeps administrators in one table and the state of the first-use credential in another,
 * admin_bootstrap, whose single row has id 1. offerBootstrapCredential puts a hash into that row;
 * createFirstAdmin and addAdmin mark it used before they insert. No statement here clears used_at
 * again, so a used row stays closed. Methods that decide on what they read and then write do both
 * in one transaction.
 */
#include "storage/AdminRepository.h"

#include "core/Clock.h"
#include "storage/Database.h"
#include "storage/UsernameKey.h"

#include <QString>

bool AdminRepository::anyAdmin() {
    return _db.queryOne("SELECT 1 FROM admins LIMIT 1").has_value();
}

std::optional<AdminRecord> AdminRepository::findByUsername(const std::string& username) {
    const auto row = _db.queryOne("SELECT id, username, password_hash FROM admins WHERE username_key = ?",
                                  {usernameKey(username)});
    if (!row) return std::nullopt;
    return AdminRecord{row->integer(0), row->text(1), row->text(2)};
}

// Without a tokenHash this only makes sure that the row exists, and answers false. With one, a
// first start inserts it and a later start overwrites an unused row. A used row matches neither
// statement, so whileStored does not run.
bool AdminRepository::offerBootstrapCredential(const std::optional<std::string>& tokenHash,
                                               const std::function<void()>& whileStored) {
    return _db.transaction([&] {
        if (anyAdmin()) return false;
        const std::int64_t now = Clock::nowMs();
        // execute answers the number of rows changed: 1 for a new row, 0 when id 1 was already
        // there, which leads on to the update.
        bool stored = _db.execute("INSERT INTO admin_bootstrap (id, token_hash, created_at) VALUES (1, ?, ?) "
                                  "ON CONFLICT (id) DO NOTHING",
                                  {tokenHash, now}) == 1;
        // A configured credential leaves the row alone; a generated one
        // replaces whatever the row held, so only the newest opens.
        if (!stored && tokenHash)
            stored = _db.execute("UPDATE admin_bootstrap SET token_hash = ?, created_at = ? "
                                 "WHERE id = 1 AND used_at IS NULL",
                                 {tokenHash, now}) == 1;
        if (!stored || !tokenHash) return false;
        // Under the row's lock: of instances starting together, the one whose
        // credential is stored last also writes its file last.
        whileStored();
        return true;
    });
}

// A null token_hash is a row made without a generated credential, so there is nothing to report.
std::optional<BootstrapCredential> AdminRepository::unusedCredential() {
    const auto row = _db.queryOne("SELECT token_hash, created_at FROM admin_bootstrap "
                                  "WHERE id = 1 AND used_at IS NULL AND token_hash IS NOT NULL");
    if (!row) return std::nullopt;
    return BootstrapCredential{row->text(0), row->integer(1)};
}

// A row that does not exist yet counts as open, as long as there is no administrator.
bool AdminRepository::bootstrapClosed() {
    return anyAdmin() || _db.queryOne("SELECT 1 FROM admin_bootstrap WHERE id = 1 AND used_at IS NOT NULL");
}

// Takes no credential and checks none: the caller must have matched it before calling. The insert
// provides a row for the update to claim even if nothing was ever offered.
std::optional<std::int64_t> AdminRepository::createFirstAdmin(const std::string& username,
                                                              const std::string& passwordHash) {
    return _db.transaction([&]() -> std::optional<std::int64_t> {
        const std::int64_t now = Clock::nowMs();
        // The row lock of this update lets exactly one of two racing requests on.
        _db.execute("INSERT INTO admin_bootstrap (id, token_hash, created_at) VALUES (1, NULL, ?) "
                    "ON CONFLICT (id) DO NOTHING",
                    {now});
        // Of two racing requests, the first changes 1 row; the second then finds used_at set,
        // changes 0 and gets nothing. The same update drops the hash, so unusedCredential no
        // longer finds it.
        if (_db.execute(
                "UPDATE admin_bootstrap SET used_at = ?, token_hash = NULL WHERE id = 1 AND used_at IS NULL",
                {now}) != 1)
            return std::nullopt;
        // The claim proves only that the row was unused, so the administrators are checked
        // separately.
        if (anyAdmin()) return std::nullopt;
        return insertAdmin(username, passwordHash, now);
    });
}

std::optional<std::int64_t> AdminRepository::addAdmin(const std::string& username,
                                                      const std::string& passwordHash) {
    return _db.transaction(
        [&]() -> std::optional<std::int64_t> {
            const std::int64_t now = Clock::nowMs();
            _db.execute("INSERT INTO admin_bootstrap (id, token_hash, created_at) VALUES (1, NULL, ?) "
                        "ON CONFLICT (id) DO NOTHING",
                        {now});
            // The number of changed rows is not tested, unlike in createFirstAdmin: for a second
            // or later administrator the row is normally used already.
            _db.execute(
                "UPDATE admin_bootstrap SET used_at = ?, token_hash = NULL WHERE id = 1 AND used_at IS NULL",
                {now});
            // insertAdmin has no conflict clause, so a taken name has to be caught here.
            if (findByUsername(username)) return std::nullopt;
            return insertAdmin(username, passwordHash, now);
        },
        Durability::Durable);
}

std::optional<std::int64_t> AdminRepository::setPassword(const std::string& username,
                                                         const std::string& passwordHash) {
    return _db.transaction(
        [&]() -> std::optional<std::int64_t> {
            // Goes through usernameKey like the other lookups, and the update then uses the id, so
            // the id answered is that of the row changed.
            const auto admin = findByUsername(username);
            if (!admin) return std::nullopt;
            _db.execute("UPDATE admins SET password_hash = ? WHERE id = ?", {passwordHash, admin->id});
            return admin->id;
        },
        Durability::Durable);
}

std::vector<AdminListing> AdminRepository::list() {
    std::vector<AdminListing> admins;
    for (const Row& row : _db.query("SELECT username, created_at FROM admins ORDER BY username_key"))
        admins.push_back({row.text(0), row.integer(1)});
    return admins;
}

// Expects the caller's transaction and a name already found to be free. The result is read without
// a check, because an insert that succeeds returns its row. now is passed in so that created_at
// matches the time the caller wrote to the bootstrap row.
std::int64_t AdminRepository::insertAdmin(const std::string& username, const std::string& passwordHash,
                                          std::int64_t now) {
    return _db
        .queryOne("INSERT INTO admins (username, username_key, password_hash, created_at) "
                  "VALUES (?, ?, ?, ?) RETURNING id",
                  {username, usernameKey(username), passwordHash, now})
        ->integer(0);
}
