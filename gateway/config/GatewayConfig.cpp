#include "config/GatewayConfig.h"

#include "config/SettingError.h"
#include "core/WholeNumber.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

const std::vector<ConfigKey> configKeys = {
    {"listen_host", "127.0.0.1", "address to listen on; 0.0.0.0 behind a load balancer"},
    {"listen_port", "8787", "TCP port; 0 picks a free one"},
    {"workers", "32", "worker threads of ordinary requests; each keeps its own database connection"},
    {"transfer_workers", "8",
     "worker threads of object downloads and uploads, apart from those of ordinary requests"},
    {"payment_workers", "4",
     "worker threads of requests that wait on the payment provider (creating an order); one account's "
     "requests take one of them at a time, and a slow provider holds only these"},
    {"io_threads", "2", "threads that own the client connections (reading requests, writing answers)"},
    {"max_queued_requests", "1024",
     "requests allowed to wait for a worker of each pool; more are answered 503"},
    {"max_queue_wait_seconds", "10",
     "longest wait for a worker; a request that waited longer is answered 503"},
    {"max_connections_per_address", "64",
     "open connections allowed from one address, IPv6 addresses counted by /64 (the peer's; trusted_proxies "
     "are not limited)"},
    {"max_header_bytes", "16384", "largest request line and headers together"},
    {"header_timeout_seconds", "10", "time a client has to send a request line and its headers"},
    {"body_timeout_seconds", "30",
     "time a client has to send an ordinary request body (streamed uploads only need to keep "
     "bytes coming)"},
    {"send_timeout_seconds", "30",
     "time a client has to read an ordinary answer; an object being sent must keep moving within it"},
    {"keep_alive_seconds", "5",
     "how long an idle connection stays open between requests, at most (each closes within the last "
     "quarter)"},
    {"data_dir", "pelko-data",
     "folder of the SQLite database, the local object store and generated credentials"},
    {"database_url", "",
     "empty: SQLite in the data folder; sqlite:/path/file.db; or postgresql://user:password@host:port/db"},
    {"public_url", "",
     "address clients use to reach this gateway, for signed local object addresses; "
     "empty: taken from the request's Host header"},
    {"trust_forwarded_for", "false",
     "behind a reverse proxy: take the client address from the X-Forwarded-For entries the "
     "trusted proxies appended, never from what the client wrote"},
    {"trusted_proxies", "",
     "comma-separated addresses of the trusted proxies: only their requests have X-Forwarded-For "
     "read, and the rightmost entry that is not one of them is the client; empty: "
     "trusted_proxy_hops decides"},
    {"trusted_proxy_hops", "1",
     "without trusted_proxies: how many proxies stand in front, each appending one entry; the "
     "client is that many entries from the right"},
    {"shutdown_grace_seconds", "30", "how long a stop waits for requests and downloads in flight"},
    {"max_body_bytes", "8388608", "largest request body accepted (ticket images travel as Base64)"},
    {"session_days", "30", "lifetime of a sign-in session"},
    {"signin_window_minutes", "15", "window of the sign-in throttle"},
    {"signin_max_failures_per_account", "10",
     "failed sign-ins of one account, from any address, within the window before it backs off"},
    {"signin_backoff_seconds", "30",
     "wait of an account that failed signin_max_failures_per_account times, after its latest attempt, "
     "for every address; each further failure doubles it, up to the window"},
    {"signin_max_failures_per_address", "50",
     "failed sign-ins from one address allowed per window, an IPv6 address counted with its /64"},
    {"password_hash_concurrency", "2", "argon2id hashes computed at once (each holds 19 MiB)"},
    {"password_hash_queue", "8",
     "sign-ins and registrations allowed to wait for a hash slot; more are answered 503 at once"},
    {"password_hash_wait_ms", "3000", "longest wait for a hash slot before answering 503"},
    {"registration_window_minutes", "60", "window of the registration throttle"},
    {"registration_max_per_address", "30", "registrations allowed from one address per window"},
    {"registration_max_per_network", "60",
     "registrations allowed from one network (an IPv4 /24, an IPv6 /64) per window, so that a few "
     "networks cannot use up registration_max_total"},
    {"registration_max_total", "1000", "registrations allowed from all addresses together per window"},
    {"admin_bootstrap_token", "",
     "one-time credential (X-Qiro-Admin-Token) that creates the first administrator, at least 32 "
     "characters; empty: a random one is made at every start while no administrator exists and kept "
     "in data_dir/admin-bootstrap-token (readable by its owner only) until used"},
    {"admin_bootstrap_hours", "24", "lifetime of a generated bootstrap credential"},
    {"admin_session_hours", "12", "lifetime of an administrator session"},
    {"upload_url_seconds", "21600",
     "lifetime of a signed upload address (a pack's files are sent one after another)"},
    {"upload_abandoned_seconds", "3600",
     "a temporary file of an upload into the local store that has not changed for this long is the "
     "leftover of a crashed or abandoned upload and is removed (at start and while running); an upload "
     "in progress on this instance is never removed"},
    {"max_upload_bytes", "68719476736", "largest file an administrator may upload"},
    {"local_test_service", "false",
     "serve /cos/download-url and /cos/upload (no sign-in; loopback peers only) for local testing"},
    {"local_test_staging_dir", "",
     "the only folder /cos/upload reads staged files from; empty: $HOME/Desktop/Wendmoor/_upload_staging"},
    {"catalog_cache_seconds", "1", "how often an instance looks for catalog changes made elsewhere"},
    {"object_store", "local", "local (files under data_dir/objects) or s3 (S3-compatible, Tencent COS)"},
    {"object_url_seconds", "600", "lifetime of a signed object address"},
    {"object_signing_key", "",
     "HMAC key of local object addresses; empty: a random key made once and kept in the database, "
     "shared by every instance on it"},
    {"s3_endpoint", "", "S3 host, e.g. cos.ap-guangzhou.myqcloud.com or s3.amazonaws.com"},
    {"s3_region", "", "S3 region, e.g. ap-guangzhou"},
    {"s3_bucket", "", "bucket, e.g. packs-1250000000"},
    {"s3_access_key", "", "access key id"},
    {"s3_secret_key", "", "secret key"},
    {"s3_path_style", "false", "true: https://endpoint/bucket/key; false: https://bucket.endpoint/key"},
    {"s3_scheme", "https", "scheme of presigned addresses"},
    {"epay_api_url", "", "易支付 API address ending in /, e.g. https://pay.example.com/"},
    {"epay_merchant_id", "", "易支付 merchant id (pid)"},
    {"epay_key", "", "易支付 merchant key"},
    {"epay_notify_url", "", "public address of this gateway's /payments/epay/notify"},
    {"epay_return_url", "", "page the payer returns to (optional)"},
    {"epay_type", "wxpay", "payment type: wxpay, alipay or qqpay"},
    {"epay_timeout_seconds", "10", "longest wait for the payment provider when an order is created"},
    {"max_pending_orders", "5", "orders awaiting payment that one account may make within a day"},
    {"demo_archive_password", "pirdu", "password of the archives --seed-demo makes (the client's default)"},
    {"log_level", "info",
     "error, warn, info (one line per request) or debug (also /healthz, /readyz and /metrics)"},
    {"metrics_allow", "",
     "comma-separated client addresses, besides loopback, that may read /metrics; others are answered 404"},
};

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool isKnown(const std::string& key) {
    return std::any_of(configKeys.begin(), configKeys.end(),
                       [&](const ConfigKey& k) { return key == k.name; });
}

std::string textOfJson(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return value.dump();
}

} // namespace

const std::vector<ConfigKey>& GatewayConfig::keys() {
    return configKeys;
}

std::string GatewayConfig::environmentName(const std::string& key) {
    return "PELKO_GATEWAY_" + upper(key);
}

std::string GatewayConfig::helpText() {
    std::ostringstream out;
    out << "pelko-gateway: the QIRO PELKO store service\n\n"
           "Usage: pelko-gateway [--config FILE] [--set KEY=VALUE]... [TASK]\n\n"
           "  --config FILE   a JSON object of the settings below (also PELKO_GATEWAY_CONFIG)\n"
           "  --set KEY=VALUE one setting, overriding file and environment\n"
           "  --help, --version\n\n"
           "Without a task it serves. Each task below starts no server and exits:\n"
           "  check-config    check every setting; exit status 0, or 2 naming a bad one\n"
           "  admin add NAME  add an administrator\n"
           "  admin reset-password NAME\n"
           "                  give an administrator a new password and end its sessions\n"
           "  admin list      list the administrators\n"
           "                  (passwords are typed at the terminal, or read from standard input)\n"
           "  backup DIR      copy the database (SQLite; on PostgreSQL the pg_dump command is\n"
           "                  printed), the objects and the signing key into DIR, while serving\n"
           "  --seed-demo     fill an empty store with the demonstration catalog\n"
           "  --issue-membership-codes PLAN COUNT\n"
           "                  print COUNT new single-use membership codes on the terms of\n"
           "                  plan PLAN (shown this once; only their hashes are kept)\n\n"
           "A bad setting or command line exits with status 2, a failed task with 1.\n"
           "With no settings at all it serves 127.0.0.1:8787 from SQLite and an object\n"
           "store under ./pelko-data. Each setting may also come from the environment\n"
           "variable named beside it; an unknown PELKO_GATEWAY_ variable is warned of.\n\n";
    for (const ConfigKey& key : configKeys) {
        out << "  " << key.name << "  (" << environmentName(key.name) << ")\n      " << key.help;
        if (*key.defaultValue) out << "\n      default: " << key.defaultValue;
        out << "\n";
    }
    return out.str();
}

GatewayConfig::GatewayConfig() {
    for (const ConfigKey& key : configKeys)
        _values[key.name] = key.defaultValue;
}

GatewayConfig GatewayConfig::load(const std::string& filePath) {
    GatewayConfig config;
    if (!filePath.empty()) {
        std::ifstream in(filePath, std::ios::binary);
        if (!in) throw SettingError(filePath, "cannot read the configuration file " + filePath);
        // Comments are allowed: the packaged settings file explains each setting in place.
        const nlohmann::json object = nlohmann::json::parse(in, nullptr, false, true);
        if (!object.is_object())
            throw SettingError(filePath,
                               "the configuration file " + filePath + " does not hold a JSON object");
        for (const auto& [key, value] : object.items())
            config.set(key, textOfJson(value));
    }
    for (const ConfigKey& key : configKeys) {
        if (const char* value = std::getenv(environmentName(key.name).c_str()))
            config._values[key.name] = value;
    }
    return config;
}

void GatewayConfig::set(const std::string& key, const std::string& value) {
    if (!isKnown(key)) throw SettingError(key, "unknown setting " + key);
    _values[key] = value;
}

std::string GatewayConfig::text(const std::string& key) const {
    const auto found = _values.find(key);
    if (found == _values.end()) throw std::logic_error("unknown setting " + key);
    return found->second;
}

std::int64_t GatewayConfig::integer(const std::string& key) const {
    const std::string value = text(key);
    if (const auto number = wholeNumber(value)) return *number;
    throw SettingError(key, "setting " + key + " must be a whole number, not \"" + value + "\"");
}

bool GatewayConfig::flag(const std::string& key) const {
    const std::string value = text(key);
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0" || value.empty()) return false;
    throw SettingError(key, "setting " + key + " must be true or false, not \"" + value + "\"");
}

std::string GatewayConfig::dataDir() const {
    return text("data_dir");
}

std::string GatewayConfig::databaseUrl() const {
    const std::string url = text("database_url");
    return url.empty() ? "sqlite:" + dataDir() + "/gateway.db" : url;
}
