#pragma once

#include <optional>
#include <string>

class Call;

// Body fields of the administration requests beyond what Call reads itself.

// A text field trimmed of surrounding white space that must not be empty;
// refused with 400 and the message otherwise.
std::string requiredTrimmed(Call& call, const std::string& key, const char* emptyMessage);
// A yes/no field sent as true/false or 1/0; fallback when absent.
bool flagField(Call& call, const std::string& key, std::optional<bool> fallback = std::nullopt);
// A whole number that may be absent.
std::optional<std::int64_t> optionalInteger(Call& call, const std::string& key);
