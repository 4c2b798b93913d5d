#pragma once

#include <memory>

class GatewayConfig;
struct GatewayServices;

// What a command-line task (a demo catalog, membership codes, the operator's
// administrator commands) works with: the settings checked and the database's
// schema brought up to date, with no listening socket, no worker thread and no
// bootstrap credential made.
std::unique_ptr<GatewayServices> servicesForTask(const GatewayConfig& config);
