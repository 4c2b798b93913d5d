#include "tasks/TaskServices.h"

#include "http/GatewayServices.h"
#include "storage/Migrator.h"

std::unique_ptr<GatewayServices> servicesForTask(const GatewayConfig& config) {
    auto services = std::make_unique<GatewayServices>(config);
    Migrator::migrate(services->databases.forThisThread());
    return services;
}
