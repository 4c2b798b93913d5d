#pragma once

#include <string>

class Database;
class GatewayConfig;

// The one-time credential ("X-Qiro-Admin-Token") that creates the first
// administrator. Either the operator configures it (admin_bootstrap_token), or
// every start makes a random one while no administrator exists, keeps only its
// hash in the database (so every instance accepts it) and writes it to a file
// only the operator can read; the log names the file. A generated credential
// expires after admin_bootstrap_hours. Once the first administrator exists it
// opens nothing.
namespace AdminCredential {

// Run at start, after the schema is up to date.
void prepare(const GatewayConfig& config, Database& db);
// Compares a presented credential in constant time.
bool matches(const GatewayConfig& config, Database& db, const std::string& presented);
// Deletes the credential file once the credential is used up.
void forget(const GatewayConfig& config);
std::string filePath(const GatewayConfig& config);

} // namespace AdminCredential
