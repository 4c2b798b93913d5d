#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class GatewayConfig;

// The operator's administrator commands, for a store that has lost its only
// administrator's password or needs another administrator:
//   admin add NAME             a new administrator (closes the bootstrap credential)
//   admin reset-password NAME  a new password; that administrator's sessions end
//   admin list                 every administrator with when it was made
// Passwords come from readNewPassword. Answers the exit status: 0 done, 1 refused
// (a taken or unknown name, a password that does not fit), 2 a wrong command.
int runAdminCommand(const GatewayConfig& config, const std::vector<std::string>& arguments, std::istream& in,
                    std::ostream& out, std::ostream& err);
