#pragma once

#include <QProcess>
#include <QTemporaryDir>

// The gateway program on a free loopback port with its data in a temporary
// folder: the way an operator runs it, so that its own process start-up and its
// resident memory are what is measured.
class GatewayProcess {
  public:
    // The one built beside this bench, or the one PELKO_GATEWAY_BINARY names (an
    // earlier build, to compare under the same load).
    static QString binary();

    GatewayProcess();
    ~GatewayProcess();
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    int port() const { return _port; }
    qint64 pid() const { return _process.processId(); }
    // Resident memory now (VmRSS) and at its highest so far (VmHWM), in megabytes.
    double residentMegabytes() const;
    double peakResidentMegabytes() const;
    // Its soft limit of open descriptors, as it runs.
    long descriptorLimit() const;

  private:
    QTemporaryDir _dir;
    QProcess _process;
    int _port = 0;
};

// A line of /proc/PID/status, such as VmRSS, in megabytes; 0 when the process is gone.
double statusMegabytes(qint64 pid, const std::string& field);
