#pragma once

#include <istream>
#include <string>

// A password for a command-line task, never taken from the command line: typed
// at the terminal without echo, twice so that a typing slip is caught, or read
// as the first line of standard input when that is not a terminal (scripts).
// Throws std::runtime_error when the two typed ones differ or nothing comes.
std::string readNewPassword(std::istream& in);
