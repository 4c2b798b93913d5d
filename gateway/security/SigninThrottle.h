#pragma once

#include "security/AttemptCounter.h"

#include <string>

class Call;

// Sign-in attempts counted per account and per address within a window, in the
// database so that every instance applies the same limits. An attempt counts
// before its password is checked, and a successful one is forgotten again. An
// account that failed too often stays closed to the addresses its failures
// came from, while its owner may still sign in from an address that has not
// failed on it. Each kind of sign-in counts apart ("" for users, "admin-" for
// administrators, "admin-bootstrap-" for the first-use credential); an empty
// username counts the address only.
class SigninThrottle {
  public:
    SigninThrottle(Call& call, const std::string& kind, const std::string& username);

    // Counts this attempt; refuses with 429, counting nothing, while a limit is
    // reached. An attempt that ends before its password was judged (the hash
    // queue was full) is not counted.
    void countAttempt();
    // The attempt failed: it stays counted.
    void recordFailure() { _attempt.keep(); }
    // The attempt succeeded: it is forgotten, and so are the account's failures.
    void recordSuccess();

  private:
    Call& _call;
    AttemptCounter::Subject _address;
    AttemptCounter::Subject _account; // empty subject: no account
    AttemptCounter::Subject _accountFromAddress;
    AttemptCounter _attempt;
};
