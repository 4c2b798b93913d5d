#pragma once

#include <optional>

#include "catalog/CatalogCache.h"
#include "config/GatewayConfig.h"
#include "http/InFlight.h"
#include "objectstore/ObjectStore.h"
#include "payments/EpayProvider.h"
#include "security/PasswordHasher.h"
#include "storage/Database.h"

// What every route may use: settings, this thread's database, password hashing,
// the catalog cache, the object store and the payment provider. Built once at start; shared by all worker
// threads.
struct GatewayServices {
    // objectSigningKey: see ObjectSigningKey.
    GatewayServices(const GatewayConfig& config, const std::string& objectSigningKey);

    GatewayConfig config;
    DatabaseProvider databases;
    PasswordHasher passwords;
    CatalogCache catalog;
    std::unique_ptr<ObjectStore> objects;
    std::optional<EpayProvider> payments; // none: orders wait for a manual confirmation
    InFlight inFlight;
};
