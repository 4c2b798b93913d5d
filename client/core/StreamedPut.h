#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>

// Sends a file as the body of a PUT with its exact length, read from disk as the transfer
// goes, so a file of any size never sits in memory whole. Answers the HTTP status (a
// refusal that arrives before the whole file went out included); the answer's body is
// drained and dropped. Network and file failures raise a Failure, and so does a transfer
// where no byte moved for idleTimeout.
QCoro::Task<int> putFileStreamed(QUrl url, QString path,
                                 std::chrono::milliseconds idleTimeout = std::chrono::seconds(60));
