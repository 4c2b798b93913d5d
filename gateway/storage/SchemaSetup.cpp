/*
 * Runs the migrations, then settles the object signing key on the migrated schema, both in one
 * durable transaction, and returns the key.
 */
#include "storage/SchemaSetup.h"

#include "objectstore/ObjectSigningKey.h"
#include "storage/Database.h"
#include "storage/Migrator.h"

std::string SchemaSetup::migrate(const GatewayConfig& config, Database& setup) {
    std::string objectSigningKey;
    setup.transaction(
        [&] {
            Migrator::migrate(setup);
            objectSigningKey = ObjectSigningKey::settle(config, setup);
        },
        Durability::Durable);
    return objectSigningKey;
}
