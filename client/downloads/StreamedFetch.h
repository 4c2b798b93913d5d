#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

// Called as the body arrives, at a bounded rate, and once more when the file is complete: bytes
// of this file so far and the announced length (0 when the answer announced none).
using ChunkProgress = std::function<void(qint64 received, qint64 announced)>;

// Fetches url with a plain GET and streams the body into finalPath as it arrives; at no
// moment is more than one block of it in memory. The bytes go to finalPath + ".downloading"
// first; that file takes the final name only once the whole announced body has arrived.
// A status outside 200..299 fails before anything is written; a broken transfer leaves
// the ".downloading" file behind and never the final name. Redirects are followed, never
// from https to plain http. A transfer where no byte moved for idleTimeout has failed.
QCoro::Task<> fetchToFile(QUrl url, QString finalPath, ChunkProgress onChunk,
                          std::chrono::milliseconds idleTimeout = std::chrono::seconds(60));
