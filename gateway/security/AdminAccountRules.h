#pragma once

#include <string>

// What an administrator's name and password must be, alike for the first one
// made over HTTP and for those the operator adds on the command line. Each
// answers the refusal's text, or nullptr when the value is fine.
namespace AdminAccountRules {

const char* usernameProblem(const std::string& username);
const char* passwordProblem(const std::string& password);

} // namespace AdminAccountRules
