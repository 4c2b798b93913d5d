#pragma once

#include "core/GatewayRequest.h"
#include "core/OrderedJson.h"

#include <QCoro/QCoroTask>
#include <optional>

// A read whose rejected status means "nothing new": any status other than 200 answers
// nothing. A 200 answer must hold a JSON object; network failures and any other body fail.
QCoro::Task<std::optional<Json>> quietRead(GatewayRequest request);
