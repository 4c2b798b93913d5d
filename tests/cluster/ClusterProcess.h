#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// The scaled-out store of scripts/cluster (PostgreSQL, the S3 object server, the
// gateway instances and the nginx balancer), started in a temporary folder of its own
// for one suite and stopped with it.
class ClusterProcess {
  public:
    // Why a cluster cannot run here (nginx or the node packages missing), or empty.
    static QString unavailableReason();

    // settings: gateway settings for every instance, by key (catalog_cache_seconds ...);
    // balancerLimits: the balancer's limits per client address, by the key of their
    // PELKO_BALANCER_ variable (connections_per_address, requests_per_second, request_burst).
    explicit ClusterProcess(QMap<QString, QString> settings = {}, QMap<QString, QString> balancerLimits = {});
    ~ClusterProcess();
    ClusterProcess(const ClusterProcess&) = delete;
    ClusterProcess& operator=(const ClusterProcess&) = delete;

    // Answers an empty text, or why the cluster did not start, with its output.
    QString start();
    // Stops one part as a failure would (gateway-N: SIGKILL; postgres, s3) and starts it
    // again on the same port. Answer an empty text, or the script's output.
    QString down(const QString& part);
    QString up(const QString& part);
    // The parts that do not run, as the status command lists them.
    QStringList stoppedParts() const;

    QString balancerUrl() const { return url(QStringLiteral("balancer.port")); }
    QString instanceUrl(int number) const { return url(QStringLiteral("gateway-%1.port").arg(number)); }
    QString objectServerUrl() const { return url(QStringLiteral("s3.port")); }
    QString databaseUrl() const;
    QString bootstrapCredential() const;
    QByteArray instanceLog(int number) const;
    // The instance each request reached, as the balancer logged it: "METHOD PATH STATUS UPSTREAM" lines.
    QStringList balancerLog() const;
    // Checks every presigned address the object server was asked for with an independent
    // signer. Answers the checker's output; ok tells whether all matched and any were checked.
    QString checkPresignedAddresses(bool* ok, int* checked) const;

  private:
    QString run(const QStringList& arguments, int timeoutMs) const;
    QString url(const QString& portFile) const;
    QByteArray read(const QString& name) const;

    QTemporaryDir _dir;
    QMap<QString, QString> _settings;
    QMap<QString, QString> _balancerLimits;
    bool _started = false;
};
