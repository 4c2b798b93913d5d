-- The store's core: accounts and sessions, catalog, plans, orders, codes,
-- tickets, texts and update notices. Times are milliseconds since the epoch,
-- flags are 0/1, money is whole cents.

CREATE TABLE accounts (
  id {{id}},
  username TEXT NOT NULL,
  username_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  member_until BIGINT,
  created_at BIGINT NOT NULL
);

CREATE TABLE user_sessions (
  token_hash TEXT PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL DEFAULT '',
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX user_sessions_by_account ON user_sessions(account_id);

-- Administrator sessions live apart from user sessions: a user token never
-- opens an administrator route.
CREATE TABLE admin_sessions (
  token_hash TEXT PRIMARY KEY,
  admin_id BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX admin_sessions_by_admin ON admin_sessions(admin_id);

-- Failed sign-ins, by scope ('account' or 'address') and subject.
CREATE TABLE signin_failures (
  id {{id}},
  scope TEXT NOT NULL,
  subject TEXT NOT NULL,
  at BIGINT NOT NULL
);
CREATE INDEX signin_failures_by_subject ON signin_failures(scope, subject, at);

CREATE TABLE sources (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  sort_order BIGINT NOT NULL DEFAULT 0
);

CREATE TABLE packs (
  id TEXT PRIMARY KEY,
  source_id TEXT NOT NULL,
  game TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  size TEXT NOT NULL DEFAULT '',
  price_cents BIGINT NOT NULL DEFAULT 0,
  member_included INTEGER NOT NULL DEFAULT 1,
  free_preview INTEGER NOT NULL DEFAULT 0,
  published INTEGER NOT NULL DEFAULT 1,
  icon_url TEXT,
  cover_url TEXT,
  -- A pack that reuses another pack's files names it here.
  files_from_pack_id TEXT,
  sort_order BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);

CREATE TABLE pack_files (
  pack_id TEXT NOT NULL,
  file_index INTEGER NOT NULL,
  object_key TEXT NOT NULL,
  file_name TEXT NOT NULL,
  bytes BIGINT NOT NULL,
  PRIMARY KEY (pack_id, file_index)
);

CREATE TABLE owned_packs (
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  pack_id TEXT NOT NULL,
  granted_at BIGINT NOT NULL,
  PRIMARY KEY (account_id, pack_id)
);

CREATE TABLE membership_plans (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  permanent INTEGER NOT NULL DEFAULT 0,
  duration_days BIGINT NOT NULL DEFAULT 0,
  price_cents BIGINT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  published INTEGER NOT NULL DEFAULT 1,
  sort_order BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL
);

-- An order keeps what was bought as it was at creation (title, amount, days),
-- so a later change of the plan or pack does not change a paid order.
CREATE TABLE orders (
  id TEXT PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  plan_id TEXT,
  pack_id TEXT,
  title TEXT NOT NULL,
  amount_cents BIGINT NOT NULL,
  permanent INTEGER NOT NULL DEFAULT 0,
  duration_days BIGINT NOT NULL DEFAULT 0,
  status TEXT NOT NULL,
  provider_trade_no TEXT,
  created_at BIGINT NOT NULL,
  paid_at BIGINT,
  hidden_by_owner INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX orders_by_account ON orders(account_id, created_at);
CREATE INDEX orders_by_status ON orders(status);

-- Single-use membership codes, found by the SHA-256 of the upper-case code.
CREATE TABLE membership_codes (
  id {{id}},
  code_hash TEXT NOT NULL UNIQUE,
  code TEXT,
  permanent INTEGER NOT NULL DEFAULT 0,
  duration_days BIGINT NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'active',
  created_at BIGINT NOT NULL,
  redeemed_by BIGINT,
  redeemed_at BIGINT
);

-- One fixed product code per pack, redeemable once by each account.
CREATE TABLE fixed_codes (
  id TEXT PRIMARY KEY,
  pack_id TEXT NOT NULL,
  code TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL DEFAULT 'active',
  created_at BIGINT NOT NULL
);
CREATE INDEX fixed_codes_by_pack ON fixed_codes(pack_id);

CREATE TABLE redemptions (
  id {{id}},
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  fixed_code_id TEXT,
  membership_code_id BIGINT,
  pack_id TEXT,
  title TEXT NOT NULL,
  permanent INTEGER NOT NULL DEFAULT 0,
  duration_days BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  hidden_by_owner INTEGER NOT NULL DEFAULT 0,
  UNIQUE (account_id, fixed_code_id)
);
CREATE INDEX redemptions_by_account ON redemptions(account_id, created_at);

CREATE TABLE tickets (
  id {{id}},
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  subject TEXT NOT NULL,
  detail TEXT NOT NULL,
  state TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX tickets_by_account ON tickets(account_id);

CREATE TABLE ticket_messages (
  id {{id}},
  ticket_id BIGINT NOT NULL REFERENCES tickets(id) ON DELETE CASCADE,
  author_type TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  image {{bytes}},
  created_at BIGINT NOT NULL
);
CREATE INDEX ticket_messages_by_ticket ON ticket_messages(ticket_id, id);

CREATE TABLE custom_texts (
  text_key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE update_notices (
  id {{id}},
  version TEXT NOT NULL,
  release_url TEXT NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  published_at BIGINT NOT NULL
);

CREATE TABLE downloads (
  id {{id}},
  account_id BIGINT,
  pack_id TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX downloads_by_pack ON downloads(pack_id);

-- Change counters that every instance watches to refresh its caches.
CREATE TABLE revisions (
  name TEXT PRIMARY KEY,
  value BIGINT NOT NULL
);
INSERT INTO revisions (name, value) VALUES ('catalog', 1)
