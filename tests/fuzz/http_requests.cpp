// Feeds a byte stream to the gateway's request reader as a connection would,
// twice: all at once, and cut into pieces whose size the input's first byte
// picks. Besides crashes it stops on a broken rule: the requests found (their
// heads, bodies and the refusal that ends the stream) must not depend on how
// the bytes arrived, no head may pass its limit, no body its limit, and no
// byte may be read twice or invented.
#include "http/RequestReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t maxHeadBytes = 1024;
constexpr std::uint64_t bodyLimit = 4096;

void require(bool rule, const char* what) {
    if (!rule) {
        std::fprintf(stderr, "broken rule: %s\n", what);
        std::abort();
    }
}

struct Request {
    std::string method;
    std::string target;
    std::string body;
    bool operator==(const Request&) const = default;
};

struct Outcome {
    std::vector<Request> requests;
    int refusal = 0;
    bool operator==(const Outcome&) const = default;
};

// Reads requests while bytes come in pieces of the given size; a PUT's body is
// streamed in small pieces, any other body gathered whole.
Outcome readAll(const std::string& stream, std::size_t pieceSize) {
    using Kind = RequestReader::Step::Kind;
    RequestReader reader(maxHeadBytes);
    boost::beast::flat_buffer received;
    std::size_t given = 0;
    const auto giveMore = [&] {
        if (given == stream.size()) return false;
        const std::size_t size = std::min(pieceSize, stream.size() - given);
        auto space = received.prepare(size);
        std::memcpy(space.data(), stream.data() + given, size);
        received.commit(size);
        given += size;
        return true;
    };
    Outcome outcome;
    enum class Phase { Head, Body, Piece } phase = Phase::Head;
    Request current;
    for (;;) {
        RequestReader::Step step;
        if (phase == Phase::Head) {
            const std::size_t before = received.size();
            step = reader.readHead(received);
            require(before - received.size() <= maxHeadBytes, "a head longer than its limit taken");
            if (step.kind == Kind::Done) {
                current = {
                    std::string(reader.head().method_string()), std::string(reader.head().target()), {}};
                if (!reader.hasBody()) {
                    outcome.requests.push_back(current);
                    reader.next();
                    continue;
                }
                if (current.method == "PUT") {
                    reader.streamBody(bodyLimit);
                    phase = Phase::Piece;
                } else {
                    reader.gatherBody(bodyLimit);
                    phase = Phase::Body;
                }
                continue;
            }
        } else if (phase == Phase::Body) {
            step = reader.readBody(received);
            if (step.kind == Kind::Done) current.body = reader.takeBody();
        } else {
            char piece[7];
            std::size_t filled = 0;
            step = reader.readPiece(received, piece, sizeof(piece), filled);
            current.body.append(piece, filled);
            if (step.kind == Kind::NeedMore && filled > 0) continue;
        }
        if (step.kind == Kind::Refused) {
            require(step.status >= 400 && step.text != nullptr, "a refusal without a status or a text");
            outcome.refusal = step.status;
            return outcome;
        }
        if (step.kind == Kind::Done) {
            require(current.body.size() <= bodyLimit, "a body longer than its limit taken");
            outcome.requests.push_back(current);
            reader.next();
            phase = Phase::Head;
            continue;
        }
        if (!giveMore()) return outcome;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t pieceSize = data[0] % 64 + 1;
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome whole = readAll(stream, stream.size() + 1);
    const Outcome pieces = readAll(stream, pieceSize);
    std::size_t taken = 0;
    for (const Request& request : whole.requests)
        taken += request.body.size();
    require(taken <= stream.size(), "more body bytes than were sent");
    require(whole == pieces, "requests that depend on how the bytes arrived");
    return 0;
}
