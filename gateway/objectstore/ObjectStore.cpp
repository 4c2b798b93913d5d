#include "objectstore/ObjectStore.h"

#include "config/GatewayConfig.h"
#include "objectstore/LocalObjectStore.h"
#include "objectstore/S3ObjectStore.h"

#include <stdexcept>

std::unique_ptr<ObjectStore> ObjectStore::fromConfig(const GatewayConfig& config) {
    const std::string kind = config.text("object_store");
    if (kind == "s3") return std::make_unique<S3ObjectStore>(config);
    if (kind == "local")
        return std::make_unique<LocalObjectStore>(config.dataDir() + "/objects",
                                                  LocalObjectStore::signingKeyFor(config));
    throw std::runtime_error("object_store must be local or s3, not " + kind);
}
