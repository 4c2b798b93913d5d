#pragma once

#include <QTemporaryDir>

#include <string>

// A PostgreSQL server of the test's own (scripts/postgres-test-server), which it
// may restart or crash.
class OwnPostgres {
  public:
    OwnPostgres();
    ~OwnPostgres();
    OwnPostgres(const OwnPostgres&) = delete;
    OwnPostgres& operator=(const OwnPostgres&) = delete;

    const std::string& url() const { return _url; }
    // Stopped and started again on the same port: every open connection is cut.
    void restart();
    // Stopped until up(): connections are refused meanwhile.
    void down();
    void up();
    // Killed with SIGKILL, every process at once, and started again: what was
    // committed is there only if it reached the disk.
    void crashAndRestart();

  private:
    std::string run(const char* action);

    QTemporaryDir _dir;
    std::string _url;
};
