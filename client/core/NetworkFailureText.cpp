/*
 * Both public functions end in textOf(). A Qt error is first reduced to a kind by kindOf(), while
 * a caller that already knows the kind skips that step.
 */
#include "core/NetworkFailureText.h"

namespace {

using Kind = NetworkFailureKind;

struct KindText {
    Kind kind;
    const char* text;
};

// Other has no row, which is what sends it to the fallback in textOf(). A new kind added without a
// row would end there as well.
const KindText texts[] = {
    {Kind::Refused, "无法连接到服务器：对方拒绝了连接。"},
    {Kind::HostNotFound, "找不到服务器：无法解析该主机名。"},
    {Kind::TimedOut, "网络请求超时：长时间没有收到数据。"},
    {Kind::ClosedEarly, "服务器在应答完成前关闭了连接。"},
    {Kind::TlsRefused, "无法建立安全连接（TLS 握手失败）。"},
    {Kind::ProxyFailed, "无法通过代理服务器连接。"},
    {Kind::NetworkDown, "网络暂时不可用，请检查网络连接。"},
    {Kind::Malformed, "服务器的应答不是有效的 HTTP 应答。"},
};

// platformText is used only when no row matches; for a known kind it is dropped.
QString textOf(Kind kind, const QString& platformText) {
    for (const KindText& entry : texts) {
        if (entry.kind == kind) return QString::fromUtf8(entry.text);
    }
    return QStringLiteral("网络请求失败：") + platformText;
}

Kind kindOf(QNetworkReply::NetworkError error) {
    // Malformed is not among the results, so that text is reached only through the overload that
    // takes a kind.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return Kind::Refused;
    case QNetworkReply::HostNotFoundError:
        return Kind::HostNotFound;
    // Qt reports its own transfer time-out as a cancellation.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        // QNetworkReply::abort() gives the same cancellation error, so a transfer stopped by the
        // program also reads as a time-out here.
        return Kind::TimedOut;
    case QNetworkReply::RemoteHostClosedError:
        return Kind::ClosedEarly;
    case QNetworkReply::SslHandshakeFailedError:
        return Kind::TlsRefused;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return Kind::ProxyFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Kind::NetworkDown;
    // Errors Qt derives from an HTTP status, such as ContentNotFoundError, come here too and keep
    // the platform's text.
    default:
        return Kind::Other;
    }
}

} // namespace

QString networkFailureText(QNetworkReply::NetworkError error, const QString& platformText) {
    return textOf(kindOf(error), platformText);
}

QString networkFailureText(NetworkFailureKind kind, const QString& platformText) {
    return textOf(kind, platformText);
}
