#pragma once

#include "catalog/CatalogCache.h"
#include "config/GatewayConfig.h"
#include "security/PasswordHasher.h"
#include "storage/Database.h"

// What every route may use: settings, this thread's database, password hashing
// and the catalog cache. Built once at start; shared by all worker threads.
struct GatewayServices {
    explicit GatewayServices(const GatewayConfig& config);

    GatewayConfig config;
    DatabaseProvider databases;
    PasswordHasher passwords;
    CatalogCache catalog;
};
