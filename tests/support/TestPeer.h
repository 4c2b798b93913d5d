#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// A programmable HTTP server on a free loopback port, run in a background thread.
// Each method and path answers as scripted; every request is recorded.
class TestPeer {
  public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
        int delayMs = 0;            // wait before answering
        qint64 dropAfterBytes = -1; // announce the whole body, send this many bytes, then close
        int chunkSize = 0;          // > 0: stream the body in chunks of this size ...
        int chunkDelayMs = 0;       // ... with this pause before each chunk
    };

    struct Recorded {
        QString method;
        QString path;
        QMap<QString, QString> headers; // names in lower case
        QByteArray body;
        QString header(const QString& name) const { return headers.value(name.toLower()); }
    };

    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    TestPeer();
    ~TestPeer();

    // Answers method + path (query ignored) with the reply; a later script replaces an earlier one.
    void on(const QString& method, const QString& path, Reply reply);
    void on(const QString& method, const QString& path, int status, const QByteArray& body);
    // Answers method + path through a handler of its own (runs on the server thread).
    void handle(const QString& method, const QString& path, Handler handler);

    int port() const { return _port; }
    QString baseUrl() const;

    QList<Recorded> requests() const;
    // The recorded requests to one path.
    QList<Recorded> requestsTo(const QString& path) const;
    // "METHOD path" of every recorded request, in arrival order.
    QStringList requestLines() const;
    void clearRequests();

  private:
    void dispatch(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
    mutable std::mutex _mutex;
    QMap<QString, Reply> _replies;
    QMap<QString, Handler> _handlers;
    QList<Recorded> _requests;
};
