-- The ledger of rights: every right an account was given, a membership of some
-- length (duration_ms) or for good, or a pack for good, with its source and when.
-- Sources: 'order', 'membership_code' and 'fixed_code' (source_id: the order or
-- the redemption), 'console' (source_id: the administrator) and 'carried_over'
-- for rights held before the ledger began. Taking rights back marks rows
-- (revoked_at, revoked_by), never removes them. accounts.member_until and
-- owned_packs hold what the rows in force give.
CREATE TABLE grants (
  id {{id}},
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  pack_id TEXT,
  permanent INTEGER NOT NULL DEFAULT 0,
  duration_ms BIGINT NOT NULL DEFAULT 0,
  source TEXT NOT NULL,
  source_id TEXT,
  granted_at BIGINT NOT NULL,
  revoked_at BIGINT,
  revoked_by TEXT
);
CREATE INDEX grants_by_account ON grants(account_id, kind, granted_at);
CREATE INDEX grants_by_source ON grants(source, source_id);

-- An owned pack is owed to each paid order and each fixed-code redemption that
-- gave it, so that taking one back leaves the pack to the others.
INSERT INTO grants (account_id, kind, pack_id, source, source_id, granted_at)
  SELECT o.account_id, 'pack', o.pack_id, 'order', o.id, COALESCE(o.paid_at, o.created_at) FROM orders o
  WHERE o.kind = 'pack' AND o.status = 'paid' AND EXISTS (
    SELECT 1 FROM owned_packs w WHERE w.account_id = o.account_id AND w.pack_id = o.pack_id);
INSERT INTO grants (account_id, kind, pack_id, source, source_id, granted_at)
  SELECT r.account_id, 'pack', r.pack_id, 'fixed_code', CAST(r.id AS TEXT), r.created_at FROM redemptions r
  WHERE r.kind = 'pack' AND r.fixed_code_id IS NOT NULL AND EXISTS (
    SELECT 1 FROM owned_packs w WHERE w.account_id = r.account_id AND w.pack_id = r.pack_id);
-- What neither explains came from the console, which recorded nothing: carried over as it is.
INSERT INTO grants (account_id, kind, pack_id, source, granted_at)
  SELECT w.account_id, 'pack', w.pack_id, 'carried_over', w.granted_at FROM owned_packs w
  WHERE NOT EXISTS (SELECT 1 FROM grants g WHERE g.account_id = w.account_id AND g.pack_id = w.pack_id);

-- A membership is carried over whole, to the millisecond, lapsed ones too: one row
-- from when the account was made (or the expiry, were that earlier) to the expiry.
-- Before the ledger, codes, payments and the console's grants added to one expiry
-- that kept no account of who gave which days.
INSERT INTO grants (account_id, kind, duration_ms, source, granted_at)
  SELECT id, 'membership', member_until - start, 'carried_over', start FROM (
    SELECT id, member_until,
           CASE WHEN member_until < created_at THEN member_until ELSE created_at END AS start
    FROM accounts WHERE member_until IS NOT NULL) held
