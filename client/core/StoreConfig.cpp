/*
 * Reads the client's JSON configuration from the platform's folders. The coroutines search several
 * places, while the two const readers each look at one file under the fixed root and answer
 * without suspending.
 */
#include "core/ConfigFiles.h"
#include "core/Store.h"

QCoro::Task<std::optional<Json>> Store::_clientConfig() {
    const QString root = _platform->fixedRoot();
    // The candidates run from the executable's own folder to the fixed root, with cloud_test.json
    // last.
    co_return firstJsonObjectFile({
        _platform->executableDir() + QStringLiteral("/data/client_config.json"),
        root + QStringLiteral("/data/client_config.json"),
        root + QStringLiteral("/data/cloud_test.json"),
    });
}

QCoro::Task<bool> Store::_cloudTestEnabled() {
    const std::optional<Json> config = co_await _clientConfig();
    // Without a configuration the answer is false, and the empty optional is never dereferenced.
    co_return config&& isJsonTrue(*config, "enabled");
}

std::optional<Json> Store::_fixedClientConfig() const {
    return readJsonObjectFile(_platform->fixedRoot() + QStringLiteral("/data/client_config.json"));
}

std::optional<Json> Store::_fixedCloudTestConfig() const {
    return readJsonObjectFile(_platform->fixedRoot() + QStringLiteral("/data/cloud_test.json"));
}
