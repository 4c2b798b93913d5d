#pragma once

#include <iosfwd>
#include <string>

class GatewayConfig;

// pelko-gateway backup DIR, safe while the gateway serves. Into the new (or
// empty) folder DIR, readable by its owner only, in this order:
//   gateway.db            on SQLite, a consistent copy of the database (VACUUM INTO,
//                         one read transaction: every commit before it, none after)
//   objects/              the local object store's files; an object is stored before
//                         any row names it, so every object the copy names is here
// On PostgreSQL the database is left to pg_dump: the command is printed. A generated
// object signing key is kept in the database, so its copy carries it.
// Answers the exit status: 0 done, 1 failed.
int runBackup(const GatewayConfig& config, const std::string& folder, std::ostream& out, std::ostream& err);
