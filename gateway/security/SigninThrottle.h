#pragma once

#include "security/AttemptCounter.h"

#include <string>

class Call;

// Sign-in attempts counted per account and per address within a window, in the
// database so that every instance applies the same limits. An attempt counts
// before its password is checked, and a successful one is forgotten again, with
// the account's failures.
// - Per address: signin_max_failures_per_address in the window; an IPv6
//   address counts with the rest of its /64.
// - Per account, whatever the address: once signin_max_failures_per_account
//   failed in the window, an attempt waits signin_backoff_seconds after the
//   latest one, a wait that doubles with every further failure (up to the
//   window). Once it is over, the owner's right password is taken again.
// Each kind of sign-in counts apart ("" for users, "admin-" for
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
    // How long after its latest attempt the account waits, failures beyond the limit in.
    std::int64_t backOffMs(std::int64_t failuresBeyond) const;

    Call& _call;
    AttemptCounter::Subject _address;
    AttemptCounter::Subject _account; // empty subject: no account
    AttemptCounter _attempt;
};
