#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

// Called after every chunk written: bytes of this file so far and the announced length
// (0 when the answer announced none).
using ChunkProgress = std::function<void(qint64 received, qint64 announced)>;

// Fetches url with a plain GET and streams the body into finalPath chunk by chunk; at no
// moment is more than one chunk of it in memory. The bytes go to finalPath + ".downloading"
// first; that file takes the final name only once the whole announced body has arrived.
// A status outside 200..299 fails before anything is written; a broken transfer leaves
// the ".downloading" file behind and never the final name.
QCoro::Task<> fetchToFile(QNetworkAccessManager& manager, QUrl url, QString finalPath, ChunkProgress onChunk);
