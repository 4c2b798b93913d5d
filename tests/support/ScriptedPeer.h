#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <optional>

class QTcpServer;
class QTcpSocket;

// A loopback HTTP peer that behaves as scripted, the way object storage and broken servers
// do: it reads the request head, answers at once or after the whole body, then stops reading
// and closes the connection or leaves it open. Runs on the test's own event loop.
class ScriptedPeer : public QObject {
  public:
    struct Script {
        QByteArray answer;
        bool afterBody = true;
        bool close = true;
    };

    explicit ScriptedPeer(Script script, const QHostAddress& address = QHostAddress::LocalHost,
                          const std::optional<QSslConfiguration>& tls = std::nullopt);

    quint16 port() const;

    bool listening = false;
    QByteArray head; // the request head without its closing blank line
    QByteArray body;

  private:
    void serve(QTcpSocket* socket);
    void take(QTcpSocket* socket);
    qint64 announcedLength() const;
    void answer(QTcpSocket* socket);

    Script _script;
    QTcpServer* _server;
    bool _answered = false;
};

// A server that speaks TLS with the given configuration, or plain TCP without one.
QTcpServer* plainOrTlsServer(const std::optional<QSslConfiguration>& tls, QObject* parent);

// A self-signed certificate for 127.0.0.1, made afresh by openssl for one test run, with the
// server side's TLS configuration and a way to make clients trust it.
class TestCertificate {
  public:
    // Null when openssl is missing or failed. An expired one was valid for a day in 2020.
    static TestCertificate make(const QString& folder, bool expired = false);

    bool isNull() const { return _certificate.isNull() || _key.isNull(); }
    QSslConfiguration serverConfiguration() const;
    const QSslCertificate& certificate() const { return _certificate; }

  private:
    QSslCertificate _certificate;
    QSslKey _key;
};

// Trusts a certificate in the default TLS configuration while it lives.
class TrustedForAWhile {
  public:
    TrustedForAWhile(const QSslCertificate& certificate);
    ~TrustedForAWhile();

  private:
    QSslConfiguration _original;
};
