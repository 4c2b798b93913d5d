/*
 * Constructs the shared services from the settings, converting units on the way: 30 catalog
 * seconds become 30000.
 */
#include "http/GatewayServices.h"

GatewayServices::GatewayServices(const GatewayConfig& config, const std::string& objectSigningKey)
    : config(config), databases(config.databaseUrl()),
      passwords(int(config.integer("password_hash_concurrency")), int(config.integer("password_hash_queue")),
                std::chrono::milliseconds(config.integer("password_hash_wait_ms"))),
      catalog(config.integer("catalog_cache_seconds") * 1000),
      objects(ObjectStore::fromConfig(config, objectSigningKey)) {
    // Otherwise payments stays empty, so callers must check it before use.
    if (EpayProvider::isConfigured(config)) payments.emplace(config);
}
