#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class CurlTransfer;
class PartFile;

// How one try of a download ended.
struct TryOutcome {
    enum class End {
        Complete,  // the file is whole, synced and under its final name
        Transient, // cut, stalled, refused for now: trying again may succeed
        Failed,    // trying again would not help
        Cancelled,
    };
    End end = End::Failed;
    QString failure;                                // for Transient and Failed: the sentence for people
    int rejectedStatus = 0;                         // a status outside 200..299 that ended the try
    qint64 fetched = 0;                             // body bytes written by this try
    std::optional<std::chrono::seconds> retryAfter; // what the server asked to wait
};

// Bytes of the file on disk so far and its whole length (0 while unknown).
using FileProgress = std::function<void(qint64 received, qint64 total)>;

// One GET of `transfer` into `part`, run on a transfer thread. It continues the part with a
// Range request validated by If-Range where the part can be continued, and starts over when
// the server sends the whole file instead. The file is complete when its size equals
// `expectedBytes`, or when no size was registered, the answer's own length. Bytes reach the disk
// in blocks of a few MiB; progress goes to `progress` on the transfer thread.
TryOutcome fetchOnce(CurlTransfer& transfer, const PartFile& part, std::optional<qint64> expectedBytes,
                     const FileProgress& progress);
