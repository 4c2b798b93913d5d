/*
 * Runs one HTTP transfer with libcurl on the calling thread and turns a failure into a text with a
 * mark for whether it is transient. The constructor puts address, time limits, proxy and callbacks
 * on one easy handle; addHeader() and setProgress() belong before perform(), which drives the
 * handle, and status() and header() read the answer afterwards. The cancel flag is checked both in
 * the progress callback and in the driving loop. transferThreads() offers a pool of its own for
 * these blocking calls.
 */
#include "core/CurlTransfer.h"

#include "core/ClientVersion.h"
#include "core/NetworkFailureText.h"

#include <QNetworkProxyFactory>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThreadPool>
#include <chrono>
#include <curl/curl.h>
#include <mutex>

namespace {

// When several threads create their first transfer together, call_once makes the others wait until
// libcurl is set up.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

#ifndef Q_OS_WIN
// What Qt trusts, in PEM: the system's certificates and those added to the default
// configuration, so a transfer checks certificates exactly as the gateway requests do.
// Windows' own TLS reads the system's store itself.
QByteArray trustedCertificates() {
    // The system's certificates are read and encoded once per process; those of the default
    // configuration are read on each call, so later additions take effect.
    static const QByteArray system = [] {
        QByteArray pem;
        for (const QSslCertificate& certificate : QSslConfiguration::systemCaCertificates())
            pem += certificate.toPem();
        return pem;
    }();
    QByteArray pem = system;
    for (const QSslCertificate& certificate : QSslConfiguration::defaultConfiguration().caCertificates())
        pem += certificate.toPem();
    return pem;
}
#endif

// The longest single wait in perform()'s loop, and so about the longest a cancel goes unnoticed
// there.
constexpr std::chrono::milliseconds cancelCheckInterval(100);

// OpenSSL's verification results that name a cause people can act on.
constexpr long certificateExpired = 10;      // X509_V_ERR_CERT_HAS_EXPIRED
constexpr long certificateNotYetValid = 9;   // X509_V_ERR_CERT_NOT_YET_VALID
constexpr long certificateNameMismatch = 62; // X509_V_ERR_HOSTNAME_MISMATCH

// The numbers are OpenSSL's; where they match nothing, the words of libcurl's error text decide.
// Expiry is tested first, so it wins when a text fits both cases.
QString tlsVerificationText(long verifyResult, const QByteArray& errorText, const QUrl& url) {
    const QByteArray lower = errorText.toLower();
    if (verifyResult == certificateExpired || verifyResult == certificateNotYetValid ||
        lower.contains("expired"))
        return QStringLiteral("无法建立安全连接：服务器的证书已过期或尚未生效。");
    if (verifyResult == certificateNameMismatch || lower.contains("subject name") ||
        lower.contains("does not match") || lower.contains("mismatch"))
        return QStringLiteral("无法建立安全连接：服务器的证书与地址 %1 不符。").arg(url.host());
    return QStringLiteral("无法建立安全连接：服务器的证书不受信任。");
}

} // namespace

// Owns the request's header lines. libcurl does not copy this list, so it has to outlive
// perform().
struct CurlTransfer::Headers {
    curl_slist* list = nullptr;
    ~Headers() { curl_slist_free_all(list); }
};

CurlTransfer::CurlTransfer(const QUrl& url, const TransferPatience& patience, CancelFlag cancel)
    : _handle((initialiseOnce(), curl_easy_init())), _url(url), _cancel(std::move(cancel)),
      _headers(std::make_unique<Headers>()) {
    if (!_handle) throw std::bad_alloc();
    // libcurl copies string options, which is why a temporary such as the encoded address can be
    // passed below.
    CURL* curl = _handle;
    // Signed addresses are sent exactly as issued.
    curl_easy_setopt(curl, CURLOPT_URL, url.toEncoded().constData());
    _userAgent = "qiro-pelko/" + clientVersion.toUtf8();
    curl_easy_setopt(curl, CURLOPT_USERAGENT, _userAgent.constData());
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // libcurl keeps this raw pointer, as it keeps `this` for the callbacks, so the object must
    // stay at its place in memory while the handle lives.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, _errorText);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Decided by the starting address: from https a redirect may lead only to https, from http to
    // either.
    _protocols = url.scheme() == QLatin1String("https") ? "https" : "http,https";
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, _protocols.constData());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(patience.connectSeconds));
    // A rate below this limit for stallSeconds on end gives CURLE_OPERATION_TIMEDOUT, which
    // failureOf calls transient. No total time is set here, so a slow but moving transfer may go
    // on.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(patience.stallBytesPerSecond));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(patience.stallSeconds));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
    // Without this libcurl never calls onProgress.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);

    // The proxy the system names for this address (environment, desktop settings or PAC); an
    // empty proxy keeps libcurl from reading the environment a second time on its own.
    const QNetworkProxy proxy = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url)).value(0);
    // Only the first proxy offered counts; a type other than HTTP or SOCKS5 means a direct
    // connection.
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy) {
        const bool socks = proxy.type() == QNetworkProxy::Socks5Proxy;
        // With socks5h the proxy resolves the host name, not this machine.
        _proxy = (socks ? "socks5h://" : "http://") + proxy.hostName().toUtf8() + ':' +
                 QByteArray::number(proxy.port());
        curl_easy_setopt(curl, CURLOPT_PROXY, _proxy.constData());
        // Plain http goes to the proxy as an ordinary request; only https needs a tunnel.
        curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL,
                         long(!socks && url.scheme() == QLatin1String("https")));
        // Given apart from the proxy address, so characters such as @ or : in them need no
        // escaping.
        if (!proxy.user().isEmpty()) {
            _proxyUser = proxy.user().toUtf8();
            _proxyPassword = proxy.password().toUtf8();
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, _proxyUser.constData());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, _proxyPassword.constData());
        }
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
}

CurlTransfer::~CurlTransfer() {
    // Runs before the members are destroyed, so the buffers and the header list the handle points
    // to still exist.
    curl_easy_cleanup(_handle);
}

void CurlTransfer::setProgress(std::function<void(qint64, qint64)> progress) {
    _progress = std::move(progress);
}

void CurlTransfer::addHeader(const QByteArray& line) {
    _headers->list = curl_slist_append(_headers->list, line.constData());
}

// Called by libcurl on the thread inside perform(). A result other than 0 makes it abort with
// CURLE_ABORTED_BY_CALLBACK.
int CurlTransfer::onProgress(void* self, qint64, qint64 down, qint64, qint64 up) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    if (transfer->_cancel && transfer->_cancel->load()) return 1;
    if (transfer->_progress) transfer->_progress(down, up);
    return 0;
}

size_t CurlTransfer::onHeader(char* line, size_t, size_t length, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    // The line need not end in a null character, so the length is its only bound.
    const QByteArrayView text(line, qsizetype(length));
    // Each answer of a redirect chain begins with a status line, so _location holds only what the
    // latest answer named.
    if (text.startsWith("HTTP/")) transfer->_location.clear();
    constexpr QByteArrayView name("location:");
    if (text.size() > name.size() && text.first(name.size()).compare(name, Qt::CaseInsensitive) == 0)
        transfer->_location = text.sliced(name.size()).trimmed().toByteArray();
    // Any other number would make libcurl abort the transfer.
    return length;
}

std::optional<TransferFailure> CurlTransfer::perform() {
#ifndef Q_OS_WIN
    // The blob is handed over without a copy, so this array must live until the driving loop has
    // ended.
    const QByteArray trusted = trustedCertificates();
    curl_blob blob{const_cast<char*>(trusted.constData()), size_t(trusted.size()), CURL_BLOB_NOCOPY};
    curl_easy_setopt(_handle, CURLOPT_CAINFO_BLOB, &blob);
#endif
    curl_easy_setopt(_handle, CURLOPT_HTTPHEADER, _headers->list);
    // Driven here rather than by curl_easy_perform, which may sit a second in one wait: a
    // cancelled transfer stops within one short wait, whatever the network does.
    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, _handle);
    int running = 1;
    bool cancelled = false;
    CURLcode code = CURLE_OK;
    while (running > 0) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY; // the only way the driving itself fails
            break;
        }
        cancelled = _cancel && _cancel->load();
        if (running == 0 || cancelled) break;
        // Returns early when the connection has something to do, otherwise after 100 ms, and then
        // the loop looks at the cancel flag again.
        curl_multi_poll(multi, nullptr, 0, int(cancelCheckInterval.count()), nullptr);
    }
    // A cancel wins even over a transfer that finished in the same step: running is 0, yet the
    // result is reported as cancelled.
    if (cancelled) code = CURLE_ABORTED_BY_CALLBACK;
    int queued = 0;
    // The transfer's own result comes only through this queue, which has to be read before the
    // handle is removed.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && !cancelled) code = message->data.result;
    }
    curl_multi_remove_handle(multi, _handle);
    curl_multi_cleanup(multi);
    // An HTTP status such as 404 also ends as CURLE_OK unless CURLOPT_FAILONERROR is set, so
    // success here says only that an answer came through; status() tells which.
    if (code == CURLE_OK) return std::nullopt;
    return failureOf(code);
}

// Gives 0 as long as no answer has arrived.
long CurlTransfer::status() const {
    long status = 0;
    curl_easy_getinfo(_handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// The -1 picks the last request of a redirect chain and the 0 the first header of that name. An
// absent header and an empty one both give an empty array.
QByteArray CurlTransfer::header(const char* name) const {
    curl_header* found = nullptr;
    if (curl_easy_header(_handle, name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK) return QByteArray();
    return QByteArray(found->value).trimmed();
}

// Sorts libcurl's codes by whether another try may help: connection, name lookup and timeout
// troubles are transient, while certificate and protocol faults are not.
TransferFailure CurlTransfer::failureOf(int code) const {
    const QByteArray detail =
        _errorText[0] ? QByteArray(_errorText) : QByteArray(curl_easy_strerror(CURLcode(code)));
    const auto kind = [&](NetworkFailureKind kind, bool transient) {
        return TransferFailure{networkFailureText(kind, QString::fromUtf8(detail)), transient};
    };
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        // The flag tells a requested cancel from any other abort by a callback.
        if (_cancel && _cancel->load()) return TransferFailure{QStringLiteral("下载已取消。"), false, true};
        return kind(NetworkFailureKind::Other, false);
    case CURLE_COULDNT_CONNECT:
        return kind(NetworkFailureKind::Refused, true);
    case CURLE_COULDNT_RESOLVE_HOST:
        return kind(NetworkFailureKind::HostNotFound, true);
    case CURLE_OPERATION_TIMEDOUT:
        return kind(NetworkFailureKind::TimedOut, true);
    // Fewer bytes came than were announced; `cut` sets this apart from the other early closes
    // below.
    case CURLE_PARTIAL_FILE: {
        TransferFailure cut = kind(NetworkFailureKind::ClosedEarly, true);
        cut.cut = true;
        return cut;
    }
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return kind(NetworkFailureKind::ClosedEarly, true);
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
        return kind(NetworkFailureKind::ProxyFailed, true);
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verifyResult = 0;
        curl_easy_getinfo(_handle, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        return TransferFailure{tlsVerificationText(verifyResult, detail, _url), false};
    }
    case CURLE_SSL_CONNECT_ERROR:
        return kind(NetworkFailureKind::TlsRefused, false);
    case CURLE_TOO_MANY_REDIRECTS:
        return TransferFailure{QStringLiteral("下载地址重定向次数过多。"), false};
    case CURLE_WEIRD_SERVER_REPLY:
        return kind(NetworkFailureKind::Malformed, false);
    case CURLE_UNSUPPORTED_PROTOCOL: {
        // Either a redirect to a scheme that is not allowed, or an answer that is no HTTP.
        const QByteArray& location = _location;
        if (location.isEmpty()) return kind(NetworkFailureKind::Malformed, false);
        char* effective = nullptr;
        curl_easy_getinfo(_handle, CURLINFO_EFFECTIVE_URL, &effective);
        const QUrl from = QUrl::fromEncoded(effective ? QByteArray(effective) : _url.toEncoded());
        // The Location value may be relative, so it is completed against the address libcurl used
        // last.
        const QUrl to = from.resolved(QUrl::fromEncoded(location));
        return TransferFailure{QStringLiteral("下载地址被重定向到不安全的地址：") + to.toString(), false};
    }
    default:
        return kind(NetworkFailureKind::Other, false);
    }
}

QThreadPool& transferThreads() {
    // Each transfer blocks its thread from start to end; the pool of short work stays free.
    static QThreadPool pool;
    // A static initialiser runs once, on the first call, even with several threads. With eight
    // transfers running, a ninth started on this pool waits for a free thread.
    static const bool sized = (pool.setMaxThreadCount(8), true);
    Q_UNUSED(sized);
    return pool;
}
