/*
 * Runs a real gateway on loopback for a test, sends it HTTP requests, and reaches behind it to its
 * database, sessions and object store. Environment variables choose the database, and with
 * PostgreSQL the fixture creates one under a random name and drops it at the end. Each request
 * goes out through a new client and comes back as an Answer whatever its status, while a request
 * that gets no reply throws. The helpers that need a port or a service work only while the server
 * built by the constructor exists.
 */
#include "GatewayFixture.h"

#include "core/Log.h"
#include "http/GatewayServices.h"
#include "objectstore/ObjectStore.h"
#include "security/Crypto.h"
#include "storage/Database.h"
#include "storage/SessionRepository.h"

#include <httplib.h>

#include <QFile>
#include <QUrl>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {

std::string postgresUrl() {
    const char* url = std::getenv("PELKO_TEST_POSTGRES_URL");
    // A std::string must not be built from a null pointer, so an unset variable becomes an empty
    // text, which available() takes as no server.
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
    // The result is false only when no response arrived; a 404 or 500 passes on as an ordinary
    // Answer for the test to judge.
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

std::string pathAndQuery(const QUrl& url) {
    return url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toStdString();
}

httplib::Headers authorization(const std::string& token) {
    // An empty token means no Authorization header at all, not an empty one.
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
}

} // namespace

std::string GatewayFixture::databaseName() {
    const char* wanted = std::getenv("PELKO_TEST_DATABASE");
    // Only the exact text postgres selects it; unset or spelled otherwise, the answer is sqlite.
    return wanted && std::string(wanted) == "postgres" ? "postgres" : "sqlite";
}

bool GatewayFixture::available() {
    // False in one case: PostgreSQL is asked for but no server address is given.
    return databaseName() == "sqlite" || !postgresUrl().empty();
}

std::map<std::string, std::string> GatewayFixture::s3Settings(const std::string& endpoint) {
    return {{"object_store", "s3"},    {"s3_endpoint", endpoint}, {"s3_scheme", "http"},
            {"s3_path_style", "true"}, {"s3_region", "r"},        {"s3_bucket", "b"},
            {"s3_access_key", "AK"},   {"s3_secret_key", "SK"}};
}

GatewayFixture::GatewayFixture(const std::map<std::string, std::string>& settings,
                               const std::function<void(const std::string& databaseUrl)>& prepare) {
    Log::setLevel(Log::Level::Warn);
    if (!_dir.isValid()) throw std::runtime_error("cannot create a temporary folder");
    GatewayConfig config;
    // Port 0 lets the system pick a free port, so the real one has to be asked of the running
    // server.
    config.set("listen_port", "0");
    config.set("workers", "8");
    config.set("data_dir", _dir.path().toStdString());
    if (databaseName() == "postgres") {
        _postgresDatabase = "pelko_test_" + Crypto::randomHex(6);
        onServer("CREATE DATABASE " + _postgresDatabase);
        config.set("database_url", withDatabase(postgresUrl(), _postgresDatabase));
    }
    // Set after the fixture's own values and before prepare, which therefore gets the database
    // address that the server will use.
    for (const auto& [key, value] : settings)
        config.set(key, value);
    // The last chance to put something in the database before the gateway is built on it.
    if (prepare) prepare(config.databaseUrl());
    _server = std::make_unique<GatewayServer>(config);
    _server->start();
}

GatewayFixture::~GatewayFixture() {
    // The gateway goes first so that it no longer uses the database being dropped; FORCE ends
    // sessions still open. With sqlite the name is empty and nothing is dropped.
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
    // The header map holds duplicates, so an Authorization given here is added beside the token's,
    // not put in its place.
    for (const auto& header : headers)
        all.insert(header);
    return answerOf(client.Get(path, all));
}

Answer GatewayFixture::post(const std::string& path, const Json& body, const std::string& token) {
    // Tests that need a malformed body or another content type call postRaw directly, which sends
    // the text as it is.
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
    // Goes to the host the URL names, over plain HTTP, and on port 80 when it gives none.
    httplib::Client client = patientClient(parsed.host().toStdString(), parsed.port(80));
    httplib::Headers all(headers.begin(), headers.end());
    return answerOf(client.Get(pathAndQuery(parsed), all));
}

void GatewayFixture::putObject(const std::string& key, const std::string& content) {
    const QString staged = _dir.filePath("staged-object");
    QFile file(staged);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(content.data(), qint64(content.size())) != qint64(content.size()))
        throw std::runtime_error("cannot stage an object");
    // Closing flushes the buffered bytes, so the store finds the whole content under the path.
    file.close();
    services().objects->putFile(key, staged.toStdString());
    QFile::remove(staged);
}

std::string GatewayFixture::signedPath(const std::string& key) {
    // The host is cut off so that the result can be handed to get().
    return pathAndQuery(
        QUrl(QString::fromStdString(services().objects->presign("GET", key, 600, baseUrl()))));
}

std::string GatewayFixture::registerUser(const std::string& username, const std::string& password) {
    const Answer answer = post(
        "/auth/register", {{"username", username}, {"password", password}, {"device_id", "VXG-OVJSJ-736"}});
    const Json body = answer.json();
    // Integer division accepts 200 to 299: 201 / 100 is 2, 409 / 100 is 4 and throws.
    if (answer.status / 100 != 2 || !body.contains("access_token"))
        throw std::runtime_error("registration failed: " + std::to_string(answer.status) + " " + answer.body);
    return body["access_token"].get<std::string>();
}

std::int64_t GatewayFixture::accountId(const std::string& username) {
    // The account must exist already, since the row is read without a check.
    return db().queryOne("SELECT id FROM accounts WHERE username = ?", {username})->integer(0);
}

std::string GatewayFixture::adminToken(std::int64_t adminId) {
    // Starts the session through the repository, without a login request.
    return SessionRepository(db()).startAdminSession(adminId, 3600 * 1000);
}
