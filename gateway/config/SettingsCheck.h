#pragma once

#include <string>
#include <vector>

class GatewayConfig;

// Every setting checked before anything starts, so that a value the gateway
// cannot use stops it at once, with the setting's name, rather than failing
// each request that reads it later.
namespace SettingsCheck {

// Throws SettingError for the first setting that is not of its kind, out of
// its range or missing from a combination that needs it.
void check(const GatewayConfig& config);
const GatewayConfig& checked(const GatewayConfig& config);

// The PELKO_GATEWAY_* variables of the environment that name no setting, such
// as a misspelt one, which would otherwise be ignored without a word.
std::vector<std::string> unknownEnvironmentVariables(const char* const* environment);

} // namespace SettingsCheck
