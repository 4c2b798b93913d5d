#pragma once

#include "config/GatewayConfig.h"
#include "core/Json.h"
#include "http/GatewayServer.h"

#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class Database;

// One HTTP answer as the client sees it.
struct Answer {
    int status = 0;
    std::string body;
    std::string contentType;
    std::multimap<std::string, std::string> headers;
    // The body as JSON (discarded when it is not JSON).
    Json json() const { return Json::parse(body, nullptr, false); }
};

// A real gateway on a free loopback port, with its data in a temporary folder and
// its database on SQLite or, when PELKO_TEST_DATABASE is "postgres", in a fresh
// database of the server named by PELKO_TEST_POSTGRES_URL (dropped afterwards).
class GatewayFixture {
  public:
    // Whether the wanted database can be had; a suite skips when not.
    static bool available();
    static std::string databaseName(); // "sqlite" or "postgres"

    // prepare, when given, gets the URL of the fresh database before the gateway
    // starts on it (a database made as an earlier release made it).
    explicit GatewayFixture(const std::map<std::string, std::string>& settings = {},
                            const std::function<void(const std::string& databaseUrl)>& prepare = {});
    // Settings of an S3 object store reached over plain HTTP at endpoint ("host:port").
    static std::map<std::string, std::string> s3Settings(const std::string& endpoint);
    ~GatewayFixture();

    GatewayServer& server() { return *_server; }
    GatewayServices& services();
    // The test thread's own connection to the gateway's database.
    Database& db();
    std::string baseUrl() const;
    QString dataDir() const { return _dir.path(); }

    Answer get(const std::string& path, const std::string& token = {},
               const std::multimap<std::string, std::string>& headers = {});
    Answer post(const std::string& path, const Json& body, const std::string& token = {});
    Answer postRaw(const std::string& path, const std::string& body, const std::string& token = {},
                   const std::string& contentType = "application/json; charset=utf-8",
                   const std::multimap<std::string, std::string>& headers = {});
    // GET of a whole address (such as a signed object address) on this gateway.
    Answer fetch(const std::string& url, const std::multimap<std::string, std::string>& headers = {});

    // Stores content under key in the object store.
    void putObject(const std::string& key, const std::string& content);
    // The path and query of a signed address on this gateway that reads key.
    std::string signedPath(const std::string& key);

    // Registers an account over HTTP and answers its token.
    std::string registerUser(const std::string& username, const std::string& password = "secret-pass");
    std::int64_t accountId(const std::string& username);
    // An administrator session made through the storage layer.
    std::string adminToken(std::int64_t adminId = 1);

  private:
    QTemporaryDir _dir;
    std::string _postgresDatabase;
    std::unique_ptr<GatewayServer> _server;
};

// Texts for QCOMPARE, which prints QStrings on failure.
inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}
inline QString q(const Json& value) {
    return QString::fromStdString(value.dump());
}

// Skips the suite when its database is not available.
#define PELKO_REQUIRE_DATABASE()                                                                             \
    do {                                                                                                     \
        if (!GatewayFixture::available())                                                                    \
            QSKIP("PELKO_TEST_POSTGRES_URL is not set; scripts/test starts a PostgreSQL server");            \
    } while (false)
