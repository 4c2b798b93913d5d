/*
 * Plays one scripted HTTP exchange and makes TLS certificates for test servers. Incoming bytes
 * gather until the head is complete, then the answer goes out at once or after the announced
 * length has arrived. head, body and the answered flag belong to the peer rather than to a
 * connection, so one peer answers once in its life. The certificate code runs openssl in a folder,
 * loads the files back, and can add the result to the process-wide default TLS configuration for a
 * limited time.
 */
#include "ScriptedPeer.h"

#include <QFile>
#include <QProcess>
#include <QSslServer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

ScriptedPeer::ScriptedPeer(Script script, const QHostAddress& address,
                           const std::optional<QSslConfiguration>& tls)
    : _script(std::move(script)), _server(plainOrTlsServer(tls, this)) {
    // This signal comes once the socket is in the queue, for TLS after the handshake;
    // newConnection can come before that.
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = _server->nextPendingConnection())
            serve(socket);
    });
    // No port is given, so the system picks a free one; port() is meaningful only when this
    // succeeded.
    listening = _server->listen(address);
}

QTcpServer* plainOrTlsServer(const std::optional<QSslConfiguration>& tls, QObject* parent) {
    if (!tls) return new QTcpServer(parent);
    auto* server = new QSslServer(parent);
    server->setSslConfiguration(*tls);
    return server;
}

quint16 ScriptedPeer::port() const {
    return _server->serverPort();
}

void ScriptedPeer::serve(QTcpSocket* socket) {
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
    take(socket);
}

void ScriptedPeer::take(QTcpSocket* socket) {
    if (_answered) return;
    body += socket->readAll();
    // Until the blank line arrives, body holds the raw start of the request; afterwards it holds
    // only what follows the head.
    if (head.isEmpty()) {
        const qsizetype end = body.indexOf("\r\n\r\n");
        if (end < 0) return;
        head = body.left(end);
        body.remove(0, end + 4);
        if (!_script.afterBody) return answer(socket);
    }
    // Without a Content-Length the announced length is 0, so the answer goes out as soon as the
    // head is in.
    if (body.size() >= announcedLength()) answer(socket);
}

qint64 ScriptedPeer::announcedLength() const {
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:")) return line.mid(15).trimmed().toLongLong();
    }
    return 0;
}

void ScriptedPeer::answer(QTcpSocket* socket) {
    _answered = true;
    socket->setReadBufferSize(64 * 1024); // from now on the rest of the body piles up unread
    socket->write(_script.answer);
    // abort() drops whatever is still in the write buffer, so the answer is pushed out first.
    socket->flush();
    if (_script.close) socket->abort();
}

namespace {

// False when the program does not start, exits with another code, or outlasts the 30 s that
// waitForFinished() waits by default.
bool runOpenssl(const QString& openssl, const QStringList& arguments) {
    QProcess maker;
    maker.start(openssl, arguments);
    return maker.waitForFinished() && maker.exitCode() == 0;
}

// Signs the request with its own key for one day early in 2020, as a small CA would.
void signExpired(const QString& openssl, const QString& folder, const QString& request,
                 const QString& keyPath, const QString& certPath) {
    // openssl ca needs an existing database, here an empty one, and a serial file to number from.
    QFile(folder + QStringLiteral("/index.txt")).open(QIODevice::WriteOnly);
    QFile serial(folder + QStringLiteral("/serial"));
    if (serial.open(QIODevice::WriteOnly)) serial.write("01\n");
    serial.close();
    QFile config(folder + QStringLiteral("/ca.conf"));
    if (!config.open(QIODevice::WriteOnly)) return;
    // copy_extensions carries the request's subjectAltName into the certificate; without it the IP
    // address would be missing there.
    config.write(
        QStringLiteral("[ca]\ndefault_ca = d\n[d]\ndatabase = %1/index.txt\nnew_certs_dir = %1\n"
                       "serial = %1/serial\ndefault_md = sha256\npolicy = p\ncopy_extensions = copy\n"
                       "[p]\ncommonName = supplied\n")
            .arg(folder)
            .toUtf8());
    config.close();
    // The result is not looked at here: a failure shows in make(), where the certificate stays
    // null.
    runOpenssl(openssl,
               {"ca", "-batch", "-config", config.fileName(), "-selfsign", "-keyfile", keyPath, "-in",
                request, "-out", certPath, "-startdate", "20200101000000Z", "-enddate", "20200102000000Z"});
}

} // namespace

TestCertificate TestCertificate::make(const QString& folder, bool expired) {
    TestCertificate made;
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) return made;
    const QString keyPath = folder + QStringLiteral("/key.pem");
    const QString certPath = folder + QStringLiteral("/cert.pem");
    const QString requestPath = folder + QStringLiteral("/request.pem");
    const QStringList key = {"-newkey",
                             "ec",
                             "-pkeyopt",
                             "ec_paramgen_curve:prime256v1",
                             "-nodes",
                             "-subj",
                             "/CN=127.0.0.1",
                             "-addext",
                             "subjectAltName=IP:127.0.0.1",
                             "-keyout",
                             keyPath};
    if (expired) {
        if (runOpenssl(openssl, QStringList{"req", "-new"} + key + QStringList{"-out", requestPath}))
            signExpired(openssl, folder, requestPath, keyPath, certPath);
    } else {
        runOpenssl(openssl, QStringList{"req", "-x509", "-days", "2"} + key + QStringList{"-out", certPath});
    }
    QFile certFile(certPath), keyFile(keyPath);
    if (certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
        made._certificate = QSslCertificate(certFile.readAll());
        // The key type must match the "ec" passed to -newkey.
        made._key = QSslKey(keyFile.readAll(), QSsl::Ec);
    }
    return made;
}

QSslConfiguration TestCertificate::serverConfiguration() const {
    QSslConfiguration serverSide = QSslConfiguration::defaultConfiguration();
    serverSide.setLocalCertificate(_certificate);
    serverSide.setPrivateKey(_key);
    return serverSide;
}

TrustedForAWhile::TrustedForAWhile(const QSslCertificate& certificate)
    : _original(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration trusting = _original;
    // Added to a copy of the default, so the authorities trusted before stay trusted.
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

TrustedForAWhile::~TrustedForAWhile() {
    // Puts back the whole saved configuration: changes made to the default in between are lost,
    // and nested objects must end in reverse order.
    QSslConfiguration::setDefaultConfiguration(_original);
}
