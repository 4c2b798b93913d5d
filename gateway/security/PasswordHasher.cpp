/*
 * Runs argon2id through libsodium behind a counted gate. hash and verify each hold a Slot for the
 * whole computation, and verifyNothing reaches the gate through verify. The slot counters and the
 * decoy hash share one mutex, which a Slot holds only while it counts, not while its hash is
 * computed.
 */
#include "security/PasswordHasher.h"

#include "http/Refusal.h"

#include <sodium.h>

#include <stdexcept>

namespace {
constexpr unsigned long long opsLimit = 2;
constexpr std::size_t memLimit = 19u * 1024u * 1024u;
const char* const busy = "服务繁忙，请稍后再试。";
} // namespace

class PasswordHasher::Slot {
  public:
    explicit Slot(PasswordHasher& owner) : _owner(owner) {
        std::unique_lock lock(_owner._mutex);
        // Refused at once only when no slot is free and the queue is full. With two slots, one of
        // them taken, and _mostWaiting 0, the next caller still gets in.
        if (_owner._free == 0 && _owner._waiting >= _owner._mostWaiting) refuse();
        ++_owner._waiting;
        const bool freed =
            _owner._freed.wait_for(lock, _owner._longestWait, [&] { return _owner._free > 0; });
        // Leaves the queue before a timeout can throw: the destructor does not run for a Slot
        // whose constructor threw.
        --_owner._waiting;
        if (!freed) refuse();
        --_owner._free;
    }
    ~Slot() {
        {
            std::lock_guard lock(_owner._mutex);
            ++_owner._free;
        }
        _owner._freed.notify_one();
    }

  private:
    // Under the owner's lock.
    [[noreturn]] void refuse() {
        ++_owner._refused;
        throw Refusal(503, busy);
    }

    PasswordHasher& _owner;
};

// _free copies _concurrency, which is declared before it and so already holds the value raised to
// at least 1.
PasswordHasher::PasswordHasher(int concurrency, int mostWaiting, std::chrono::milliseconds longestWait)
    : _concurrency(concurrency > 0 ? concurrency : 1), _free(_concurrency), _mostWaiting(mostWaiting),
      _longestWait(longestWait) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

PasswordHasher::Load PasswordHasher::load() const {
    std::lock_guard lock(_mutex);
    return {_concurrency - _free, _waiting, _refused};
}

std::string PasswordHasher::hash(const std::string& password) {
    Slot slot(*this);
    // The text holds the salt and both limits beside the hash, so verify needs nothing but this
    // string and the password.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), opsLimit, memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool PasswordHasher::verify(const std::string& storedHash, const std::string& password) {
    Slot slot(*this);
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verifyNothing(const std::string& password) {
    {
        std::lock_guard lock(_mutex);
        if (_decoyHash.empty()) {
            char out[crypto_pwhash_STRBYTES];
            if (crypto_pwhash_str_alg(out, "decoy", 5, opsLimit, memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
                throw std::runtime_error("out of memory while hashing a password");
            _decoyHash = out;
        }
    }
    verify(_decoyHash, password);
}
