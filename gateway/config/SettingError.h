#pragma once

#include <stdexcept>
#include <string>

// A setting the gateway cannot start with: an unknown name, or a value that is
// not of its kind or out of its range. The message names the setting.
class SettingError : public std::runtime_error {
  public:
    SettingError(std::string key, const std::string& message)
        : std::runtime_error(message), _key(std::move(key)) {}
    const std::string& key() const { return _key; }

  private:
    std::string _key;
};
