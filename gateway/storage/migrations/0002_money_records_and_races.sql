-- Money records outlive what they were about: a deleted order or account stays
-- as a row marked deleted, so paid orders, revenue and trade numbers remain.
ALTER TABLE orders ADD COLUMN deleted_at BIGINT;
ALTER TABLE accounts ADD COLUMN deleted_at BIGINT;

-- When an administrator took a confirmation back: from then on the order waits
-- for a confirmation by hand, never for a payment notice.
ALTER TABLE orders ADD COLUMN reverted_at BIGINT;

-- The payment text the provider answered, shown again when the open order is
-- asked for a second time.
ALTER TABLE orders ADD COLUMN pay_text TEXT;

-- Every provider trade number that settled an order, kept for good: a notice
-- that carries one of them never settles anything again.
CREATE TABLE settled_trades (
  trade_no TEXT PRIMARY KEY,
  order_id TEXT NOT NULL,
  settled_at BIGINT NOT NULL
);
INSERT INTO settled_trades (trade_no, order_id, settled_at)
  SELECT provider_trade_no, id, COALESCE(paid_at, created_at) FROM orders
  WHERE status = 'paid' AND provider_trade_no IS NOT NULL AND provider_trade_no <> 'manual'
  ON CONFLICT (trade_no) DO NOTHING;

-- One user session per account, kept by the schema itself, so that sign-ins
-- racing each other leave one. Of earlier sessions the newest stays.
DELETE FROM user_sessions WHERE EXISTS (
  SELECT 1 FROM user_sessions newer WHERE newer.account_id = user_sessions.account_id
  AND (newer.created_at > user_sessions.created_at
       OR (newer.created_at = user_sessions.created_at AND newer.token_hash > user_sessions.token_hash)));
DROP INDEX user_sessions_by_account;
CREATE UNIQUE INDEX user_sessions_one_per_account ON user_sessions(account_id);
CREATE INDEX user_sessions_by_expiry ON user_sessions(expires_at);
CREATE INDEX admin_sessions_by_expiry ON admin_sessions(expires_at);

-- One active fixed code per pack, kept by the schema. Of active twins the oldest
-- stays active.
UPDATE fixed_codes SET status = 'revoked' WHERE status = 'active' AND EXISTS (
  SELECT 1 FROM fixed_codes older WHERE older.pack_id = fixed_codes.pack_id AND older.status = 'active'
  AND (older.created_at < fixed_codes.created_at
       OR (older.created_at = fixed_codes.created_at AND older.id < fixed_codes.id)));
CREATE UNIQUE INDEX fixed_codes_one_active_per_pack ON fixed_codes(pack_id) WHERE status = 'active';

-- When each account submitted its tickets, for the help desk's daily limit:
-- kept apart from the tickets, which their owners may delete.
CREATE TABLE ticket_submissions (
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL
);
CREATE INDEX ticket_submissions_by_account ON ticket_submissions(account_id, created_at)
