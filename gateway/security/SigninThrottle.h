#pragma once

#include <string>

class Call;

// Failed sign-ins counted per account and per address within a window, in the
// database so that every instance applies the same limits. Each kind of sign-in
// counts apart ("" for users, "admin-" for administrators, "admin-bootstrap-" for
// the first-use credential); an empty username counts the address only.
class SigninThrottle {
  public:
    SigninThrottle(Call& call, const std::string& kind, const std::string& username);

    // Refuses with 429 while either limit is reached.
    void refuseWhenExceeded();
    void recordFailure();
    void recordSuccess();

  private:
    Call& _call;
    std::string _accountScope;
    std::string _addressScope;
    std::string _accountKey;
    std::string _address;
    std::int64_t _windowStartMs;
};
