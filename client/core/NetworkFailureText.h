#pragma once

#include <QAbstractSocket>
#include <QNetworkReply>
#include <QString>

// The text of a failed network transfer as people read it: a Chinese sentence for each kind of
// failure, whether Qt's HTTP client or a socket of our own met it. A failure of no known kind
// keeps the platform's text after a Chinese lead-in, so nothing that helps a diagnosis is lost.
QString networkFailureText(QNetworkReply::NetworkError error, const QString& platformText);
QString socketFailureText(QAbstractSocket::SocketError error, const QString& platformText);

// The sentence of a transfer that moved no byte for too long.
QString timedOutText();
