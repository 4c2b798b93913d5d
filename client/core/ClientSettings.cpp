/*
 * Builds the settings from the struct's defaults and overwrites single fields from a JSON file.
 * Two tables pair a key with a pointer to member, one for texts and one for whole numbers, so a
 * further setting of either type needs a row there besides its field. A value of the wrong type is
 * passed over and its default stays.
 */
#include "core/ClientSettings.h"

#include "core/ConfigFiles.h"

ClientSettings ClientSettings::load(const QString& dataDir) {
    ClientSettings settings;
    std::optional<Json> file;
    try {
        file = readJsonObjectFile(dataDir + QStringLiteral("/client_settings.json"));
    } catch (const std::exception&) {
        return settings; // a broken settings file leaves the defaults in force
    }
    if (!file) return settings;
    const struct {
        const char* key;
        QString ClientSettings::*field;
    } fields[] = {
        {"defaultArchivePassword", &ClientSettings::defaultArchivePassword},
        {"paymentConsoleUrl", &ClientSettings::paymentConsoleUrl},
        {"localMembershipCode", &ClientSettings::localMembershipCode},
        {"localPackCode", &ClientSettings::localPackCode},
    };
    for (const auto& f : fields) {
        auto it = file->find(f.key);
        // An empty text is still a text and replaces the default.
        if (it != file->end() && it->is_string())
            settings.*f.field = QString::fromStdString(it->get<std::string>());
    }
    const struct {
        const char* key;
        int ClientSettings::*field;
    } numbers[] = {
        {"transferStallSeconds", &ClientSettings::transferStallSeconds},
        {"transferRetryWaitMs", &ClientSettings::transferRetryWaitMs},
    };
    for (const auto& n : numbers) {
        auto it = file->find(n.key);
        // The range is checked as long long before narrowing to int: 0 and 86400000 are taken,
        // while -1, 86400001 and 2.5 leave the default.
        if (it != file->end() && it->is_number_integer() && it->get<long long>() >= 0 &&
            it->get<long long>() <= 86400000)
            settings.*n.field = int(it->get<long long>());
    }
    return settings;
}
