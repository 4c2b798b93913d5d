/*
 * Checks the settings, migrates the schema through a Database that is gone before the services
 * exist, and passes them the signing key the migration returned.
 */
#include "tasks/TaskServices.h"

#include "config/SettingsCheck.h"
#include "http/GatewayServices.h"
#include "storage/Database.h"
#include "storage/SchemaSetup.h"

std::unique_ptr<GatewayServices> servicesForTask(const GatewayConfig& config) {
    SettingsCheck::check(config);
    std::string objectSigningKey;
    {
        Database setup(config.databaseUrl(), "pelko-task-setup");
        objectSigningKey = SchemaSetup::migrate(config, setup);
    }
    return std::make_unique<GatewayServices>(config, objectSigningKey);
}
