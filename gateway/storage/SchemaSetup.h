#pragma once

#include <string>

class Database;
class GatewayConfig;

// What runs on a connection of its own before anything serves or a task works:
// the schema brought up to date and the object signing key settled, in one
// durable transaction under the migration lock, so that instances starting
// together agree. Answers the object signing key.
namespace SchemaSetup {
std::string migrate(const GatewayConfig& config, Database& setup);
}
