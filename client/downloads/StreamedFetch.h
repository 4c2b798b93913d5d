#pragma once

#include "core/CurlTransfer.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

// Called as the body arrives, at most ten times a second, and once more when the file is
// complete: bytes of this file on disk so far and its whole length (0 while unknown).
using ChunkProgress = std::function<void(qint64 received, qint64 announced)>;

// How hard a download tries before it gives up.
struct FetchPolicy {
    TransferPatience patience;
    int retries = 5;
    std::chrono::milliseconds firstRetryWait{2000}; // doubled before each further try
};

struct FetchRequest {
    QUrl url;
    QString finalPath;
    std::optional<qint64> expectedBytes; // the size the gateway registered, when it did
    // A new signed address for the next try, the last one may have expired; when absent the
    // same address is tried again.
    std::function<QCoro::Task<QUrl>()> freshUrl;
};

struct FetchReport {
    qint64 fetched = 0; // body bytes that came over the network, over all tries
    int tries = 0;      // 0 when the file was complete already
};

// Fetches a file with GET, streamed into finalPath + ".downloading" on a transfer thread, so a
// file of any size never sits in memory and the window never waits for the network or the disk.
// A file already complete (its size the registered size) is not fetched again; a part left by
// an earlier try is continued where the server confirms it is the same file. A cut, stalled or
// refused-for-now transfer is tried again after a growing wait (or the wait the server asked
// for), up to policy.retries times; then, and on any other failure, a Failure with the last
// reason is raised and the part stays for a later try. The file takes its final name only
// once it is whole and synced to disk. Setting `cancel` stops the transfer with Cancelled.
QCoro::Task<FetchReport> fetchToFile(FetchRequest request, ChunkProgress onChunk, FetchPolicy policy = {},
                                     CancelFlag cancel = {});
