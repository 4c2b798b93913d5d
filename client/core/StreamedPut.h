#pragma once

#include "core/CurlTransfer.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

// Sends a file as the body of a PUT with its exact length, read from disk in large blocks on a
// transfer thread as the transfer goes, so a file of any size never sits in memory whole and
// the window never waits for the network. Answers the HTTP status (a refusal that arrives
// before the whole file went out included); the answer's body is dropped. Network and file
// failures raise a Failure, and so does a transfer that stalls for patience.stallSeconds.
QCoro::Task<int> putFileStreamed(QUrl url, QString path, TransferPatience patience = {});
