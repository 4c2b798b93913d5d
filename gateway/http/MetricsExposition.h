#pragma once

#include <string>

struct GatewayServices;

// The gateway's metrics in Prometheus' text exposition format: requests by
// route and status, their latency, requests in flight, the worker pools'
// queues, the database's errors and reconnects, and the password hashes.
std::string metricsExposition(const GatewayServices& services);
