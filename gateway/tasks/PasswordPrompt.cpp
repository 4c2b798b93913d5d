/*
 * Takes one line as it comes when standard input is no terminal, and otherwise prompts twice and
 * compares. Prompts go to standard error, which keeps them out of redirected output.
 */
#include "tasks/PasswordPrompt.h"

#include <iostream>
#include <stdexcept>

#include <termios.h>
#include <unistd.h>

namespace {

// Turns the terminal's echo off for its lifetime.
class EchoOff {
  public:
    EchoOff() {
        // When the settings cannot be read, _saved stays false and the destructor restores
        // nothing.
        _saved = ::tcgetattr(STDIN_FILENO, &_before) == 0;
        if (!_saved) return;
        termios quiet = _before;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (_saved) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &_before);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    termios _before{};
    bool _saved = false;
};

std::string lineOf(std::istream& in) {
    std::string line;
    if (!std::getline(in, line)) throw std::runtime_error("no password was given on standard input");
    // Input with Windows line ends keeps its carriage return after getline: "abc\r" becomes "abc".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string typed(std::istream& in, const char* prompt) {
    std::cerr << prompt << std::flush;
    std::string line;
    {
        // The inner scope brings the echo back even when lineOf throws.
        const EchoOff echoOff;
        line = lineOf(in);
    }
    std::cerr << "\n";
    return line;
}

} // namespace

std::string readNewPassword(std::istream& in) {
    if (!::isatty(STDIN_FILENO)) return lineOf(in);
    const std::string password = typed(in, "New password: ");
    if (typed(in, "Repeat it: ") != password) throw std::runtime_error("the two passwords differ");
    return password;
}
