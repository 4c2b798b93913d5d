/*
 * Runs a scripted HTTP server for tests: one catch-all route per method leads to dispatch, which
 * records the request, looks up a handler or a canned reply by method and path, and answers with
 * it. The server works on threads of its own while the test adds scripts and reads records, so
 * _mutex guards _replies, _handlers and _requests. It is released before a handler runs or a delay
 * starts, so a slow answer does not hold up the test's calls.
 */
#include "TestPeer.h"

#include <httplib.h>

#include <chrono>

namespace {
// Only the method is upper-cased: "get" and "/packs" give "GET /packs", while the path must match
// letter for letter.
QString keyFor(const QString& method, const QString& path) {
    return method.toUpper() + QLatin1Char(' ') + path;
}
} // namespace

TestPeer::TestPeer() : _server(std::make_unique<httplib::Server>()) {
    auto route = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    const char* anyPath = R"(/.*)";
    _server->Get(anyPath, route);
    _server->Post(anyPath, route);
    _server->Put(anyPath, route);
    _server->Delete(anyPath, route);
    _server->Patch(anyPath, route);
    // Binding comes before the thread starts, so baseUrl() has its port as soon as the constructor
    // returns.
    _port = _server->bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // Once this wait ends, requests are served and stop() has a running loop to end.
    while (!_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestPeer::~TestPeer() {
    // stop() makes listen_after_bind() return, which join() waits for; destroying a std::thread
    // that is still joinable would terminate the program.
    _server->stop();
    _thread.join();
}

QString TestPeer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

void TestPeer::on(const QString& method, const QString& path, Reply reply) {
    std::lock_guard lock(_mutex);
    _replies.insert(keyFor(method, path), std::move(reply));
}

void TestPeer::on(const QString& method, const QString& path, int status, const QByteArray& body) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    on(method, path, std::move(reply));
}

void TestPeer::handle(const QString& method, const QString& path, Handler handler) {
    std::lock_guard lock(_mutex);
    _handlers.insert(keyFor(method, path), std::move(handler));
}

QList<TestPeer::Recorded> TestPeer::requests() const {
    std::lock_guard lock(_mutex);
    // A copy of its own, made under the lock: a copy sharing the list would be copied again
    // when first iterated, reading the elements while the server thread may be moving them.
    QList<Recorded> copy = _requests;
    copy.detach();
    return copy;
}

QList<TestPeer::Recorded> TestPeer::requestsTo(const QString& path) const {
    QList<Recorded> matching;
    for (const Recorded& r : requests()) {
        if (r.path == path) matching.append(r);
    }
    return matching;
}

void TestPeer::clearRequests() {
    std::lock_guard lock(_mutex);
    _requests.clear();
}

void TestPeer::dispatch(const httplib::Request& request, httplib::Response& response) {
    Recorded recorded;
    recorded.method = QString::fromStdString(request.method);
    recorded.path = QString::fromStdString(request.path);
    // A header sent twice keeps one value, since insert replaces the earlier one.
    for (const auto& [name, value] : request.headers)
        recorded.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
    recorded.body = QByteArray::fromStdString(request.body);

    const QString key = keyFor(recorded.method, recorded.path);
    Handler handler;
    std::optional<Reply> scripted;
    {
        // The script is copied out under the lock, so the test may replace it while this answer is
        // still on its way.
        std::lock_guard lock(_mutex);
        _requests.append(recorded);
        // value() gives an empty function when no handler is registered. A registered one wins
        // over a canned reply with the same key.
        handler = _handlers.value(key);
        if (_replies.contains(key)) scripted = _replies.value(key);
    }
    if (handler) {
        handler(request, response);
        return;
    }
    if (!scripted) {
        response.status = 404;
        response.set_content("no script for " + key.toStdString(), "text/plain; charset=utf-8");
        return;
    }
    const Reply reply = *scripted;
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    response.status = reply.status;
    const std::string contentType = reply.contentType.toStdString();
    // Shared with the content providers, which run after dispatch has returned and reply is gone.
    const auto body = std::make_shared<std::string>(reply.body.toStdString());

    if (reply.dropAfterBytes >= 0) {
        // With a body of 1000 bytes and dropAfterBytes 400, the first call writes 400 and the
        // next, at offset 400, returns false. A limit beyond the body sends it whole.
        const size_t sendBytes = std::min<size_t>(reply.dropAfterBytes, body->size());
        response.set_content_provider(body->size(), contentType,
                                      [body, sendBytes](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset < sendBytes)
                                              sink.write(body->data() + offset, sendBytes - offset);
                                          return offset < sendBytes; // false closes the connection
                                      });
        return;
    }
    if (reply.chunkSize > 0) {
        const size_t chunk = reply.chunkSize;
        const int pause = reply.chunkDelayMs;
        response.set_content_provider(body->size(), contentType,
                                      [body, chunk, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (pause > 0)
                                              std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                                          // The last chunk is what remains: 2500 bytes in chunks
                                          // of 1000 go out as 1000, 1000 and 500.
                                          const size_t n = std::min(chunk, body->size() - offset);
                                          sink.write(body->data() + offset, n);
                                          return true;
                                      });
        return;
    }
    response.set_content(*body, contentType);
}

QStringList TestPeer::requestLines() const {
    QStringList lines;
    for (const Recorded& request : requests())
        lines << request.method + QLatin1Char(' ') + request.path;
    return lines;
}
