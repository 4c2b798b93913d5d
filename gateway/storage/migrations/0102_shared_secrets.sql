-- Keys every instance on this database must share, made once by the first
-- instance that needs one (under the migration lock): name 'object_signing_key'
-- signs the addresses of the local object store when no key is configured.
CREATE TABLE shared_secrets (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
