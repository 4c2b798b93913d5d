#pragma once

#include <cstdint>
#include <limits>

class Database;

// Brings the schema up to date at start. Each step is a file
// storage/migrations/NNNN_name.sql, applied once in the order of NNNN and recorded
// in schema_migrations; steps never change once released. In a step, {{id}} is
// an auto-numbered primary key and {{bytes}} a binary column, written for the
// database in use. Several instances starting at once apply each step once.
class Migrator {
  public:
    // Steps numbered above throughVersion wait for a later start (tests make
    // the databases of earlier releases with it).
    static void migrate(Database& db, std::int64_t throughVersion = std::numeric_limits<std::int64_t>::max());
};
