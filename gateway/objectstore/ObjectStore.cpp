/*
 * Picks the store implementation named by object_store; a kind other than s3 or local, the empty
 * one included, throws instead of falling back.
 */
#include "objectstore/ObjectStore.h"

#include "config/GatewayConfig.h"
#include "objectstore/LocalObjectStore.h"
#include "objectstore/S3ObjectStore.h"

#include <algorithm>
#include <stdexcept>

std::unique_ptr<ObjectStore> ObjectStore::fromConfig(const GatewayConfig& config,
                                                     const std::string& signingKey) {
    const std::string kind = config.text("object_store");
    if (kind == "s3") return std::make_unique<S3ObjectStore>(config);
    // An abandonment limit of zero or below is raised to one second.
    if (kind == "local")
        return std::make_unique<LocalObjectStore>(
            config.dataDir() + "/objects", signingKey,
            std::chrono::seconds(std::max<std::int64_t>(1, config.integer("upload_abandoned_seconds"))));
    throw std::runtime_error("object_store must be local or s3, not " + kind);
}
