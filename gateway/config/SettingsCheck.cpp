/*
 * Holds a configuration against the rules its settings must meet and throws SettingError at the
 * first one broken. The check goes through single settings first: numbers and flags found by
 * walking the key list, then choices, address lists and web addresses from the tables below, then
 * a few settings by name. Only after that does it look at settings that depend on each other. The
 * search for unknown environment variables stands apart: it reads no configuration and returns
 * names instead of throwing.
 */
#include "config/SettingsCheck.h"

#include "config/GatewayConfig.h"
#include "config/SettingError.h"
#include "core/WholeNumber.h"
#include "objectstore/S3ObjectStore.h"
#include "security/ClientAddress.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

namespace {

// As the largest 64-bit value it needs no special case in the comparison; only the message treats
// it apart, saying "or more".
constexpr std::int64_t unbounded = std::numeric_limits<std::int64_t>::max();
// In seconds, so it suits only settings counted in seconds: 7 * day is 604800.
constexpr std::int64_t day = 24 * 60 * 60;

// The range of each whole-number setting. A setting missing here whose default
// is a whole number must still be one, zero or more.
struct WholeRange {
    // Rows are looked up from the key list, so a row whose key is not in that list is never used.
    const char* key;
    // Both bounds are allowed values: listen_port accepts 0 and 65535.
    std::int64_t least;
    std::int64_t most;
};
// Each row is in its setting's own unit: signin_window_minutes ends at 7 * 24 * 60 = 10080
// minutes, upload_url_seconds at 604800 seconds.
const WholeRange wholeRanges[] = {
    {"listen_port", 0, 65535},
    {"workers", 1, 4096},
    {"transfer_workers", 1, 4096},
    {"payment_workers", 1, 4096},
    {"io_threads", 1, 256},
    {"max_queued_requests", 1, 1'000'000},
    {"max_queue_wait_seconds", 1, 3600},
    {"max_connections_per_address", 1, 1'000'000},
    {"max_header_bytes", 1024, 1 << 20},
    {"header_timeout_seconds", 1, 3600},
    {"body_timeout_seconds", 1, 3600},
    {"send_timeout_seconds", 1, 3600},
    {"keep_alive_seconds", 0, 3600},
    {"trusted_proxy_hops", 1, 64},
    {"shutdown_grace_seconds", 0, 3600},
    {"max_body_bytes", 1024, std::int64_t(1) << 30},
    {"session_days", 1, 3650},
    {"signin_window_minutes", 1, 7 * 24 * 60},
    {"signin_max_failures_per_account", 1, unbounded},
    {"signin_backoff_seconds", 1, day},
    {"signin_max_failures_per_address", 1, unbounded},
    {"password_hash_concurrency", 1, 256},
    {"password_hash_queue", 0, 1'000'000},
    {"password_hash_wait_ms", 1, 10 * 60 * 1000},
    {"registration_window_minutes", 1, 7 * 24 * 60},
    {"registration_max_per_address", 1, unbounded},
    {"registration_max_per_network", 1, unbounded},
    {"registration_max_total", 1, unbounded},
    {"admin_bootstrap_hours", 1, 365 * 24},
    {"admin_session_hours", 1, 365 * 24},
    {"upload_url_seconds", 60, 7 * day},
    {"upload_abandoned_seconds", 1, 30 * day},
    {"max_upload_bytes", 1, unbounded},
    {"catalog_cache_seconds", 0, 3600},
    // A presigned S3 address lives at most seven days.
    {"object_url_seconds", 1, 7 * day},
    {"epay_timeout_seconds", 1, 300},
    {"max_pending_orders", 1, unbounded},
};

// Values are compared exactly, so "S3" does not match "s3".
struct Choices {
    const char* key;
    std::vector<std::string> allowed;
};
const Choices choiceSettings[] = {
    {"object_store", {"local", "s3"}},
    {"s3_scheme", {"https", "http"}},
    {"epay_type", {"wxpay", "alipay", "qqpay"}},
    {"log_level", {"error", "warn", "info", "debug"}},
};

// Comma-separated IP addresses.
const char* const addressListSettings[] = {"trusted_proxies", "metrics_allow"};
// Empty, or an http or https address.
const char* const webAddressSettings[] = {"public_url", "epay_api_url", "epay_notify_url", "epay_return_url"};

// A payment provider needs all of these or none.
const char* const epaySettings[] = {"epay_api_url", "epay_merchant_id", "epay_key"};

// Counted in bytes, as std::string::size does: 31 are refused, 32 pass.
constexpr std::size_t minimumBootstrapTokenLength = 32;

// The message quotes the value, as in: setting workers must be a whole number from 1 to 4096, not
// "0". A setting that may hold a secret must therefore throw its own SettingError instead, as
// database_url and admin_bootstrap_token do.
[[noreturn]] void refuse(const std::string& key, const std::string& problem, const std::string& value) {
    throw SettingError(key, "setting " + key + " " + problem + ", not \"" + value + "\"");
}

// Puts the last separator before the final word only: wxpay, alipay and qqpay with " or " give
// "wxpay, alipay or qqpay". A single word gets no separator.
std::string joined(const std::vector<std::string>& words, const char* last) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
    return text;
}

// The error_code overload reports a bad text without throwing. Host names are not looked up, so
// "localhost" is no address.
bool isAddress(const std::string& text) {
    boost::system::error_code error;
    boost::asio::ip::make_address(text, error);
    return !error;
}

// The default decides the kind: "8" makes a setting a whole number, an empty default does not.
bool isWholeNumberDefault(const ConfigKey& key) {
    return wholeNumber(key.defaultValue).has_value();
}

bool isFlagDefault(const ConfigKey& key) {
    const std::string value = key.defaultValue;
    return value == "true" || value == "false";
}

// A text that does not parse as a whole, such as "12x" or an empty one, is refused with the same
// message as a number out of range.
void checkWholeNumber(const GatewayConfig& config, const std::string& key, std::int64_t least,
                      std::int64_t most) {
    const std::string value = config.text(key);
    const auto number = wholeNumber(value);
    const std::string range = most == unbounded
                                  ? std::to_string(least) + " or more"
                                  : "from " + std::to_string(least) + " to " + std::to_string(most);
    // The empty result must be tested first, since the comparisons read the number.
    if (!number || *number < least || *number > most) refuse(key, "must be a whole number " + range, value);
}

void checkKinds(const GatewayConfig& config) {
    for (const ConfigKey& key : GatewayConfig::keys()) {
        // One side is made a std::string so that the characters are compared, not the two
        // pointers.
        const auto ranged =
            std::find_if(std::begin(wholeRanges), std::end(wholeRanges),
                         [&](const WholeRange& range) { return key.name == std::string(range.key); });
        // The table goes before the default: listen_port is held to its row, not merely to zero or
        // more. A setting that fits none of the three branches is left to the named checks below,
        // if one covers it.
        if (ranged != std::end(wholeRanges))
            checkWholeNumber(config, key.name, ranged->least, ranged->most);
        else if (isWholeNumberDefault(key))
            checkWholeNumber(config, key.name, 0, unbounded);
        else if (isFlagDefault(key))
            config.flag(key.name);
    }
    for (const Choices& choices : choiceSettings) {
        const std::string value = config.text(choices.key);
        if (std::find(choices.allowed.begin(), choices.allowed.end(), value) == choices.allowed.end())
            refuse(choices.key, "must be " + joined(choices.allowed, " or "), value);
    }
    // One bad entry refuses the setting, and the message shows the whole list. A list without
    // entries passes.
    for (const char* key : addressListSettings) {
        const std::string value = config.text(key);
        for (const std::string& entry : ClientAddress::listed(value))
            if (!isAddress(entry)) refuse(key, "must list IP addresses separated by commas", value);
    }
    for (const char* key : webAddressSettings) {
        const std::string value = config.text(key);
        if (!value.empty() && !value.starts_with("http://") && !value.starts_with("https://"))
            refuse(key, "must be empty or an address beginning with http:// or https://", value);
    }
    const std::string host = config.text("listen_host");
    if (!isAddress(host)) refuse("listen_host", "must be an IP address such as 127.0.0.1 or 0.0.0.0", host);
    const std::string database = config.text("database_url");
    // Empty is allowed, as the database then lies in the data folder.
    if (!database.empty() && !database.starts_with("sqlite:") && !database.starts_with("postgresql://") &&
        !database.starts_with("postgres://"))
        // The address may hold a password: it is not repeated.
        throw SettingError("database_url", "setting database_url must begin with sqlite: or postgresql://");
    if (config.dataDir().empty()) throw SettingError("data_dir", "setting data_dir must name a folder");
}

// Runs after checkKinds, so the values combined here have already passed their own checks.
void checkCombinations(const GatewayConfig& config) {
    // Behind a proxy every request reaches the gateway from the proxy, often on
    // this machine: the loopback check of the local test service would pass for
    // anyone.
    if (config.flag("local_test_service") && config.flag("trust_forwarded_for"))
        throw SettingError("local_test_service", "setting local_test_service cannot be combined with "
                                                 "trust_forwarded_for");
    const std::string token = config.text("admin_bootstrap_token");
    // An empty token passes: the length matters only once one is set.
    if (!token.empty() && token.size() < minimumBootstrapTokenLength)
        throw SettingError("admin_bootstrap_token", "setting admin_bootstrap_token must have at least " +
                                                        std::to_string(minimumBootstrapTokenLength) +
                                                        " characters");
    // The store's constructor names a setting it lacks; it opens nothing.
    if (config.text("object_store") == "s3") S3ObjectStore{config};
    // With all three empty there is nothing to check. With only epay_key set, the loop stops at
    // epay_api_url, the first empty one in table order.
    const bool anyEpay = std::any_of(std::begin(epaySettings), std::end(epaySettings),
                                     [&](const char* key) { return !config.text(key).empty(); });
    if (anyEpay)
        for (const char* key : epaySettings)
            if (config.text(key).empty())
                throw SettingError(key, std::string("the payment provider needs the setting ") + key +
                                            " too (or none of epay_api_url, epay_merchant_id, epay_key)");
}

} // namespace

namespace SettingsCheck {

void check(const GatewayConfig& config) {
    checkKinds(config);
    checkCombinations(config);
}

// Hands back the same object, not a copy, so a caller can check a configuration inside an
// expression, such as a member initializer. The argument must outlive the returned reference.
const GatewayConfig& checked(const GatewayConfig& config) {
    check(config);
    return config;
}

// Expects "NAME=value" entries ended by a null pointer, as in environ; a null array gives an empty
// list.
std::vector<std::string> unknownEnvironmentVariables(const char* const* environment) {
    static const std::string prefix = "PELKO_GATEWAY_";
    // This name is accepted in addition to those made from the key list.
    std::set<std::string> known = {"PELKO_GATEWAY_CONFIG"};
    for (const ConfigKey& key : GatewayConfig::keys())
        known.insert(GatewayConfig::environmentName(key.name));
    std::vector<std::string> unknown;
    for (const char* const* entry = environment; entry && *entry; ++entry) {
        const std::string text = *entry;
        // Without "=" find returns npos and the whole entry counts as the name. Only names are
        // returned, so no value reaches the caller.
        const std::string name = text.substr(0, text.find('='));
        if (name.starts_with(prefix) && !known.count(name)) unknown.push_back(name);
    }
    return unknown;
}

} // namespace SettingsCheck
