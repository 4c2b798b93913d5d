#pragma once

#include <QString>

// Built-in values the client treats as settings. Each has its default here and can be
// overridden by the key of the same name in "client_settings.json" in the data folder
// (Platform::dataDir).
struct ClientSettings {
    QString defaultArchivePassword = QStringLiteral("pirdu");
    QString paymentConsoleUrl; // empty: the button that opens it is disabled
    QString localMembershipCode = QStringLiteral("QP-7K2M9-VIPDM-3QX8R-MBR01");
    QString localPackCode = QStringLiteral("QP-4H8N2-PACKD-9ZL5T-LUM04");
    // A download moving less than 1 KiB/s for this long has stalled and is tried again.
    int transferStallSeconds = 60;
    // The wait before the first new try of a broken download; doubled before each further one.
    int transferRetryWaitMs = 2000;

    // Defaults overridden by the settings file in dataDir, when it holds a JSON object.
    static ClientSettings load(const QString& dataDir);
};
