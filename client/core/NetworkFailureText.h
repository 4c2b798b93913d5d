#pragma once

#include <QNetworkReply>
#include <QString>

// The kinds of network failure people are told apart.
enum class NetworkFailureKind {
    Refused,
    HostNotFound,
    TimedOut,
    ClosedEarly,
    TlsRefused,
    ProxyFailed,
    NetworkDown,
    Malformed,
    Other
};

// The text of a failed network transfer as people read it: a Chinese sentence for each kind of
// failure, whether Qt's HTTP client or the transfer library met it. A failure of no known kind
// keeps the platform's text after a Chinese lead-in, so nothing that helps a diagnosis is lost.
QString networkFailureText(QNetworkReply::NetworkError error, const QString& platformText);
QString networkFailureText(NetworkFailureKind kind, const QString& platformText);
