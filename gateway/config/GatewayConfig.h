#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One setting of the gateway: its name in the configuration file, its default and
// what --help says about it. The environment variable is PELKO_GATEWAY_ + the
// name in upper case.
struct ConfigKey {
    const char* name;
    const char* defaultValue;
    const char* help;
};

// The gateway's settings: built-in defaults, then the configuration file (a JSON
// object, which may hold // and /* */ comments), then the environment, then values given on the command line.
class GatewayConfig {
  public:
    static const std::vector<ConfigKey>& keys();
    static std::string environmentName(const std::string& key);
    static std::string helpText();

    // Defaults only: a working gateway on one machine.
    GatewayConfig();

    // Reads the file (empty path: none) and the environment. Throws
    // std::runtime_error naming an unknown key, an unreadable file or a bad value.
    static GatewayConfig load(const std::string& filePath);

    // Sets one value; throws on an unknown key.
    void set(const std::string& key, const std::string& value);

    std::string text(const std::string& key) const;
    std::int64_t integer(const std::string& key) const;
    bool flag(const std::string& key) const;

    // Throws std::runtime_error naming a combination of settings the gateway
    // refuses to start with.
    void validate() const;
    static constexpr std::size_t minimumBootstrapTokenLength = 32;

    // Derived values.
    std::string dataDir() const;
    std::string databaseUrl() const; // the explicit URL, or SQLite in the data folder

  private:
    std::map<std::string, std::string> _values;
};
