#pragma once

#include <nlohmann/json.hpp>

// Gateway bodies keep their key order and the integer/decimal distinction of the wire.
using Json = nlohmann::ordered_json;
