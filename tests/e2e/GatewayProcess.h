#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The real pelko-gateway binary as a child process on a free loopback port, with its data
// in a temporary folder and its database on SQLite or, when PELKO_TEST_DATABASE is
// "postgres", in a fresh database of the server named by PELKO_TEST_POSTGRES_URL (dropped
// afterwards). Everything the child writes is kept: the JSON log lines of standard error
// and the notices of standard output.
class GatewayProcess {
  public:
    // "sqlite" or "postgres"; whether that database can be had (a suite skips when not).
    static QString databaseName();
    static bool databaseAvailable();

    GatewayProcess();
    ~GatewayProcess();
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    // Fills the empty store with the demonstration catalog, as scripts/run does, before
    // start(). Answers the lines the seed printed (the redemption codes among them), or
    // nothing when it failed; why is in standardError().
    QStringList seedDemo();
    // Starts the binary with its settings in the environment and waits until it listens.
    // Answers an empty text, or why it could not start.
    QString start();
    // Stops it as an operator would (SIGTERM, requests in flight finish) and collects the
    // rest of its output.
    void stop();

    QString baseUrl() const;
    QString dataDir() const { return _dir.path(); }
    // A secret the instances on the store's database share (such as the object signing
    // key), read from the database; empty when there is none.
    QString sharedSecret(const QString& name) const;
    QByteArray standardOutput() const { return _stdout; }
    QByteArray standardError() const { return _stderr; }

  private:
    void collectOutput();
    // The binary's settings; creates the PostgreSQL database the first time.
    QString prepareEnvironment();

    QTemporaryDir _dir;
    QProcess _process;
    QProcessEnvironment _environment;
    bool _prepared = false;
    QString _postgresDatabase;
    QByteArray _stdout;
    QByteArray _stderr;
    int _port = 0;
};
