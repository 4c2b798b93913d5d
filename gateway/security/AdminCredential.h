#pragma once

#include <string>

class Database;
class GatewayConfig;

// The one-time credential ("X-Qiro-Admin-Token") that creates the first
// administrator. Either the operator configures it (admin_bootstrap_token), or
// the first start makes a random one, keeps only its hash in the database (so
// every instance accepts it), writes it to a file only the operator can read
// and prints it once. Once the first administrator exists it opens nothing.
namespace AdminCredential {

// Run at start, after the schema is up to date.
void prepare(const GatewayConfig& config, Database& db);
// Compares a presented credential in constant time.
bool matches(const GatewayConfig& config, Database& db, const std::string& presented);
// Deletes the credential file once the credential is used up.
void forget(const GatewayConfig& config);
std::string filePath(const GatewayConfig& config);

} // namespace AdminCredential
