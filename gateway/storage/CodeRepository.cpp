/*
 * Makes, stores and redeems the two kinds of code. A redemption first looks for the text among the
 * fixed codes, which are stored as they are, and then looks for its hash among the membership
 * codes. Either path writes a redemption row and passes its id to the grant ledger, inside the
 * transaction that redeem opened. Refusals come back as outcomes, not as exceptions.
 */
#include "storage/CodeRepository.h"

#include "core/Clock.h"
#include "security/Crypto.h"
#include "storage/AccountRepository.h"
#include "storage/Database.h"
#include "storage/GrantLedger.h"

#include <QString>

namespace {
const char* const alphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// Normalizes first, so a code hashes alike however its letters were typed. Doing it twice changes
// nothing.
std::string codeHash(const std::string& code) {
    return Crypto::sha256Hex(CodeRepository::normalized(code));
}
} // namespace

std::string CodeRepository::newCode() {
    std::string code = "QP";
    for (int group = 0; group < 4; ++group) {
        code += '-';
        for (int i = 0; i < 5; ++i)
            code += alphabet[Crypto::randomBelow(32)];
    }
    return code;
}

// " qp-ab2cd " becomes "QP-AB2CD". Spaces and hyphens inside the text stay, so a code typed
// without its hyphens does not match.
std::string CodeRepository::normalized(const std::string& code) {
    return QString::fromStdString(code).trimmed().toUpper().toStdString();
}

void CodeRepository::addMembershipCode(const std::string& code, std::int64_t durationDays, bool permanent) {
    _db.execute(
        "INSERT INTO membership_codes (code_hash, permanent, duration_days, created_at) VALUES (?, ?, ?, ?)",
        {codeHash(code), permanent, durationDays, Clock::nowMs()});
}

std::string CodeRepository::ensureFixedCode(const std::string& packId) {
    // The schema allows one active code per pack: of requests racing here one
    // inserts, and every one answers the code that is active afterwards.
    _db.execute(
        "INSERT INTO fixed_codes (id, pack_id, code, status, created_at) VALUES (?, ?, ?, 'active', ?) "
        "ON CONFLICT (pack_id) WHERE status = 'active' DO NOTHING",
        {"fc-" + Crypto::randomHex(8), packId, newCode(), Clock::nowMs()});
    // A revoked code does not conflict with the insert, so a pack whose code was revoked gets a
    // fresh one here.
    return _db.queryOne("SELECT code FROM fixed_codes WHERE pack_id = ? AND status = 'active'", {packId})
        ->text(0);
}

CodeRepository::Result CodeRepository::redeem(std::int64_t accountId, const std::string& code) {
    const std::string wanted = normalized(code);
    return _db.transaction(
        [&] {
            // The account is locked before any code is read.
            AccountRepository(_db).lock(accountId);
            const auto fixed =
                _db.queryOne("SELECT id, pack_id, status FROM fixed_codes WHERE code = ?", {wanted});
            if (fixed) return redeemFixed(accountId, fixed->text(0), fixed->text(1), fixed->text(2));
            return redeemMembership(accountId, wanted);
        },
        Durability::Durable);
}

CodeRepository::Result CodeRepository::redeemFixed(std::int64_t accountId, const std::string& fixedId,
                                                   const std::string& packId, const std::string& status) {
    if (status != "active") return {Outcome::Revoked};
    const auto pack = _db.queryOne("SELECT game, title FROM packs WHERE id = ?", {packId});
    // A code whose pack has been deleted is answered like a revoked one.
    if (!pack) return {Outcome::Revoked};
    // Game "Chess" and title "Openings" give "Chess · Openings"; without a game the title stands
    // alone.
    const std::string title = pack->text(0).empty() ? pack->text(1) : pack->text(0) + " · " + pack->text(1);
    // On a conflict RETURNING gives no row, which is how a second redemption by the same account
    // shows. Deleting the redemption row opens the code to that account again.
    const auto inserted = _db.queryOne(
        "INSERT INTO redemptions (account_id, kind, fixed_code_id, pack_id, title, created_at) "
        "VALUES (?, 'pack', ?, ?, ?, ?) ON CONFLICT (account_id, fixed_code_id) DO NOTHING RETURNING id",
        {accountId, fixedId, packId, title, Clock::nowMs()});
    if (!inserted) return {Outcome::AlreadyRedeemed};
    GrantLedger(_db).grantPack(accountId, packId, GrantLedger::Source::FixedCode, inserted->text(0));
    return {Outcome::Granted, packId};
}

CodeRepository::Result CodeRepository::redeemMembership(std::int64_t accountId, const std::string& code) {
    const auto found =
        _db.queryOne("SELECT id, status, permanent, duration_days FROM membership_codes WHERE code_hash = ?",
                     {codeHash(code)});
    if (!found) return {Outcome::Unknown};
    if (found->text(1) == "revoked") return {Outcome::Revoked};
    const std::int64_t now = Clock::nowMs();
    // The status condition decides a race: of two accounts with the same code, one changes the row
    // and the other changes none and gets Used.
    if (_db.execute("UPDATE membership_codes SET status = 'redeemed', redeemed_by = ?, redeemed_at = ? "
                    "WHERE id = ? AND status = 'active'",
                    {accountId, now, found->integer(0)}) == 0)
        return {Outcome::Used};
    const bool permanent = found->flag(2);
    const std::int64_t days = found->integer(3);
    const auto redemption = _db.queryOne(
        "INSERT INTO redemptions (account_id, kind, membership_code_id, title, permanent, duration_days, "
        "created_at) VALUES (?, 'membership', ?, '钻石会员', ?, ?, ?) RETURNING id",
        {accountId, found->integer(0), permanent, days, now});
    const std::int64_t until = GrantLedger(_db).grantMembership(
        accountId, days, permanent, GrantLedger::Source::MembershipCode, redemption->text(0));
    // The pack id stays empty; the third value is the end of membership that the ledger returned.
    return {Outcome::Granted, {}, until};
}
