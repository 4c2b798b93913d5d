#pragma once

#include <string>

class Database;
class GatewayConfig;

// The key that signs the addresses of the local object store. A configured
// object_signing_key wins. Without one, every instance on the database uses the
// one kept there: made by the first instance to start, or taken over from the
// data_dir/object-signing.key of an earlier release, so that its addresses and
// the installs made with them keep working. Call it inside the migration's
// transaction, under its lock, so that instances starting together agree.
namespace ObjectSigningKey {
std::string settle(const GatewayConfig& config, Database& db);
}
