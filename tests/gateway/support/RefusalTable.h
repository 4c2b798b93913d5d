#pragma once

#include <string>

class GatewayFixture;

// Tables of refused POST requests: the columns path, body (JSON text), status
// and message, and the check of the current row.
void addRefusalColumns();
void checkRefusal(GatewayFixture& gateway, const std::string& token);
