#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

// Set by the interface thread to stop a transfer; read by the transfer thread.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// How patient a transfer is; every field is a client setting.
struct TransferPatience {
    int stallSeconds = 60; // less than stallBytesPerSecond for this long ends the try
    int stallBytesPerSecond = 1024;
    int connectSeconds = 30;
};

// Why a transfer ended without its whole answer, as people read it, and whether trying again
// later may help (the connection broke, timed out or the server was busy).
struct TransferFailure {
    QString text;
    bool transient = false;
    bool cancelled = false;
    bool cut = false; // the answer ended before the length it announced
};

// One libcurl easy handle set up as every pack transfer of the client needs it: the proxy
// the system gives for its address, certificate and host name checks, the client's
// User-Agent, no redirect from https to plain http, and the stall watch. Made on the
// interface thread (the proxy lookup belongs there), performed on a transfer thread.
class CurlTransfer {
  public:
    CurlTransfer(const QUrl& url, const TransferPatience& patience, CancelFlag cancel);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    void* handle() const { return _handle; }
    const QUrl& url() const { return _url; }
    // Runs the transfer to its end on the calling thread. Empty when it ended with a whole
    // answer (of any status); otherwise why not.
    std::optional<TransferFailure> perform();
    // The final answer's status, 0 before one arrived.
    long status() const;
    // The final answer's header, empty when absent.
    QByteArray header(const char* name) const;
    // Called on the transfer thread with the body bytes moved so far in either direction.
    void setProgress(std::function<void(qint64 received, qint64 sent)> progress);
    // Adds a request header line ("Name: value"; "Name:" removes one libcurl would send).
    void addHeader(const QByteArray& line);

  private:
    static int onProgress(void* self, qint64 downTotal, qint64 down, qint64 upTotal, qint64 up);
    static size_t onHeader(char* line, size_t, size_t length, void* self);
    TransferFailure failureOf(int code) const;

    void* _handle;
    QUrl _url;
    CancelFlag _cancel;
    std::function<void(qint64, qint64)> _progress;
    QByteArray _userAgent;
    QByteArray _proxy;
    QByteArray _proxyUser;
    QByteArray _proxyPassword;
    QByteArray _protocols;
    QByteArray _location; // of the last answer, for the message of a redirect that is refused
    char _errorText[256] = {};
    struct Headers;
    std::unique_ptr<Headers> _headers;
};

// The threads transfers run on, apart from the pool that serves short work.
QThreadPool& transferThreads();
