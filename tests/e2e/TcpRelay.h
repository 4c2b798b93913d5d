#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A loopback TCP relay in front of a server, the network between the client and the object
// storage: it carries every connection whole, or, when a test asks, cuts the next one (both
// ends reset) or stalls it (nothing more comes back, the connection stays open) once a given
// number of bytes came back. Runs on the test's own event loop.
class TcpRelay : public QObject {
  public:
    enum class Break { None, Cut, Stall };

    TcpRelay();

    quint16 port() const { return _server.serverPort(); }
    void setTarget(quint16 port) { _target = port; }
    void breakNext(Break how, qint64 afterBytes);
    // Bytes carried back to clients, all connections together.
    qint64 bytesBack() const { return _bytesBack; }

  private:
    void relay(QTcpSocket* client);

    QTcpServer _server;
    quint16 _target = 0;
    Break _nextBreak = Break::None;
    qint64 _nextAfter = 0;
    qint64 _bytesBack = 0;
};
