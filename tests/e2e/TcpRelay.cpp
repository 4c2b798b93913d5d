/*
 * Accepts loopback connections from construction on and pairs each with a socket to the target,
 * copying bytes both ways. The target port is read when a client is accepted, so setTarget() has
 * to come first. breakNext() arms a single break, which the next accepted connection takes and
 * clears.
 */
#include "TcpRelay.h"

#include <QTcpSocket>

TcpRelay::TcpRelay() {
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* client = _server.nextPendingConnection())
            relay(client);
    });
    _server.listen(QHostAddress::LocalHost);
}

void TcpRelay::breakNext(Break how, qint64 afterBytes) {
    _nextBreak = how;
    _nextAfter = afterBytes;
}

void TcpRelay::relay(QTcpSocket* client) {
    const Break how = _nextBreak;
    const qint64 after = _nextAfter;
    _nextBreak = Break::None;

    auto* server = new QTcpSocket(client);
    // Written while still connecting, the request waits in the socket until the connection is up.
    server->connectToHost(QHostAddress::LocalHost, _target);
    auto carried = std::make_shared<qint64>(0);
    connect(client, &QTcpSocket::readyRead, server, [client, server] { server->write(client->readAll()); });
    connect(server, &QTcpSocket::readyRead, client, [this, client, server, how, after, carried] {
        QByteArray bytes = server->readAll();
        if (how != Break::None && *carried + bytes.size() >= after) {
            // With after at 1000 and 900 carried, a chunk of 300 bytes is cut to 100.
            bytes.truncate(after - *carried);
            client->write(bytes);
            _bytesBack += bytes.size();
            *carried = after;
            // abort() discards unsent data, so the last bytes are pushed out first.
            client->flush();
            if (how == Break::Cut) {
                client->abort();
                server->abort();
            } else {
                // Nothing more is read from the server nor carried back.
                server->disconnect(client);
            }
            return;
        }
        *carried += bytes.size();
        _bytesBack += bytes.size();
        client->write(bytes);
    });
    connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    connect(client, &QTcpSocket::disconnected, client, [client, server] {
        server->abort();
        client->deleteLater();
    });
}
