#pragma once

#include "security/AttemptCounter.h"

class Call;

// Registrations counted per address, per network (an IPv4 /24, an IPv6 /64)
// and for everyone together within a window, in the database so that every
// instance applies the same limits. Each one costs a password hash: a flood of
// them would otherwise keep the hash slots, and the workers waiting for them,
// busy. The networks' limit keeps a few of them from using up the overall one,
// which stays the last guard.
class RegistrationThrottle {
  public:
    explicit RegistrationThrottle(Call& call);

    // Counts this registration; refuses with 429, counting nothing, while a
    // limit is reached. A registration that ends before its hash ran (the hash
    // queue was full) is not counted.
    void countAttempt();
    // The hash ran: the registration stays counted, whatever came of it.
    void keep() { _attempt.keep(); }

  private:
    Call& _call;
    AttemptCounter::Subject _address;
    AttemptCounter::Subject _network;
    AttemptCounter::Subject _everyone;
    AttemptCounter _attempt;
};
