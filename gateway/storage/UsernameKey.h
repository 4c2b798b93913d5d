#pragma once

#include <string>

// The form a username is looked up and kept unique by: case does not tell two
// accounts (or two administrators) apart.
std::string usernameKey(const std::string& username);
