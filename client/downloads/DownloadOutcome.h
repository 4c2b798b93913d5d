#pragma once

#include <QString>

// How a download request ended, and the sentence shown for it. Callers decide by kind;
// the message is only for people.
struct DownloadOutcome {
    enum class Kind {
        Refused,   // nothing started: not signed in, withdrawn, no right to the pack, queue full,
                   // the pack in the queue already
        Queued,    // the demonstration download goes on in the queue
        Finished,  // the cloud transfer ended with the files in place
        Failed,    // the cloud transfer stopped and its job left the queue
        Cancelled, // the user stopped the job; its files stay for the next download
    };

    Kind kind;
    QString message;
};
