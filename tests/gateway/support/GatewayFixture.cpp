#include "GatewayFixture.h"

#include "core/Log.h"
#include "http/GatewayServices.h"
#include "security/Crypto.h"
#include "storage/Database.h"
#include "storage/SessionRepository.h"

#include <httplib.h>

#include <QUrl>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {

std::string postgresUrl() {
    const char* url = std::getenv("PELKO_TEST_POSTGRES_URL");
    return url ? url : "";
}

std::string withDatabase(const std::string& url, const std::string& database) {
    QUrl parsed(QString::fromStdString(url));
    parsed.setPath(QStringLiteral("/") + QString::fromStdString(database));
    return parsed.toString().toStdString();
}

// Runs one statement on the server's maintenance database.
void onServer(const std::string& sql) {
    static int serial = 0;
    Database admin(postgresUrl(), "fixture-admin-" + std::to_string(++serial));
    admin.executeScript(sql);
}

// The suites' HTTP client. It waits up to a minute for an answer, not the library's five
// seconds: the sanitizer builds answer a large request (a 5 MB image) several times slower.
httplib::Client patientClient(const std::string& host, int port) {
    httplib::Client client(host, port);
    client.set_read_timeout(std::chrono::minutes(1));
    return client;
}

Answer answerOf(const httplib::Result& result) {
    if (!result)
        throw std::runtime_error("no answer from the gateway: " + httplib::to_string(result.error()));
    Answer answer;
    answer.status = result->status;
    answer.body = result->body;
    answer.contentType = result->get_header_value("Content-Type");
    for (const auto& [name, value] : result->headers)
        answer.headers.emplace(name, value);
    return answer;
}

httplib::Headers authorization(const std::string& token) {
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
}

} // namespace

std::string GatewayFixture::databaseName() {
    const char* wanted = std::getenv("PELKO_TEST_DATABASE");
    return wanted && std::string(wanted) == "postgres" ? "postgres" : "sqlite";
}

bool GatewayFixture::available() {
    return databaseName() == "sqlite" || !postgresUrl().empty();
}

GatewayFixture::GatewayFixture(const std::map<std::string, std::string>& settings,
                               const std::function<void(const std::string& databaseUrl)>& prepare) {
    Log::setQuiet(true);
    if (!_dir.isValid()) throw std::runtime_error("cannot create a temporary folder");
    GatewayConfig config;
    config.set("listen_port", "0");
    config.set("workers", "8");
    config.set("data_dir", _dir.path().toStdString());
    if (databaseName() == "postgres") {
        _postgresDatabase = "pelko_test_" + Crypto::randomHex(6);
        onServer("CREATE DATABASE " + _postgresDatabase);
        config.set("database_url", withDatabase(postgresUrl(), _postgresDatabase));
    }
    for (const auto& [key, value] : settings)
        config.set(key, value);
    if (prepare) prepare(config.databaseUrl());
    _server = std::make_unique<GatewayServer>(config);
    _server->start();
}

GatewayFixture::~GatewayFixture() {
    _server.reset();
    if (!_postgresDatabase.empty())
        onServer("DROP DATABASE IF EXISTS " + _postgresDatabase + " WITH (FORCE)");
}

GatewayServices& GatewayFixture::services() {
    return _server->services();
}

Database& GatewayFixture::db() {
    return services().databases.forThisThread();
}

std::string GatewayFixture::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(_server->port());
}

Answer GatewayFixture::get(const std::string& path, const std::string& token,
                           const std::multimap<std::string, std::string>& headers) {
    httplib::Client client = patientClient("127.0.0.1", _server->port());
    httplib::Headers all = authorization(token);
    for (const auto& header : headers)
        all.insert(header);
    return answerOf(client.Get(path, all));
}

Answer GatewayFixture::post(const std::string& path, const Json& body, const std::string& token) {
    return postRaw(path, body.dump(), token);
}

Answer GatewayFixture::postRaw(const std::string& path, const std::string& body, const std::string& token,
                               const std::string& contentType,
                               const std::multimap<std::string, std::string>& headers) {
    httplib::Client client = patientClient("127.0.0.1", _server->port());
    httplib::Headers all = authorization(token);
    for (const auto& header : headers)
        all.insert(header);
    return answerOf(client.Post(path, all, body, contentType));
}

Answer GatewayFixture::fetch(const std::string& url, const std::multimap<std::string, std::string>& headers) {
    const QUrl parsed(QString::fromStdString(url));
    httplib::Client client = patientClient(parsed.host().toStdString(), parsed.port(80));
    httplib::Headers all(headers.begin(), headers.end());
    const std::string pathAndQuery =
        parsed.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toStdString();
    return answerOf(client.Get(pathAndQuery, all));
}

std::string GatewayFixture::registerUser(const std::string& username, const std::string& password) {
    const Answer answer = post(
        "/auth/register", {{"username", username}, {"password", password}, {"device_id", "VXG-OVJSJ-736"}});
    const Json body = answer.json();
    if (answer.status / 100 != 2 || !body.contains("access_token"))
        throw std::runtime_error("registration failed: " + std::to_string(answer.status) + " " + answer.body);
    return body["access_token"].get<std::string>();
}

std::int64_t GatewayFixture::accountId(const std::string& username) {
    return db().queryOne("SELECT id FROM accounts WHERE username = ?", {username})->integer(0);
}

std::string GatewayFixture::adminToken(std::int64_t adminId) {
    return SessionRepository(db()).startAdminSession(adminId, 3600 * 1000);
}
