#pragma once

#include <nlohmann/json.hpp>

// Bodies keep their key order, as the client shows some of them as they come.
using Json = nlohmann::ordered_json;
