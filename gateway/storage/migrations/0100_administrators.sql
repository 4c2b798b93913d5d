-- Administrator accounts, kept apart from users, and the one-time credential
-- that creates the first of them.
CREATE TABLE admins (
  id {{id}},
  username TEXT NOT NULL,
  username_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at BIGINT NOT NULL
);

-- A single row (id 1): the SHA-256 of the generated bootstrap credential, or
-- NULL while the operator configures it, and when it was used. A used
-- credential never opens again.
CREATE TABLE admin_bootstrap (
  id INTEGER PRIMARY KEY,
  token_hash TEXT,
  created_at BIGINT NOT NULL,
  used_at BIGINT
)
