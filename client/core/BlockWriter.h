#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class QIODevice;

// Writes blocks of bytes to a device on a thread of its own, in the order they were handed
// over, so that a slow disk or a busy page cache never holds up the event loop of the thread
// that receives them. It lends a fixed number of blocks: the receiver takes a free one, fills
// it and hands it back for writing; once all are out it waits for blockFreed() before reading
// more, which keeps memory bounded and lets the network slow the sender down.
class BlockWriter : public QObject {
    Q_OBJECT

  public:
    // `device` is open for writing; from now on only this writer's thread touches it, until
    // the writer is destroyed.
    BlockWriter(QIODevice* device, int blocks, qsizetype blockBytes);
    // Stops the thread after the write under way; blocks not written yet are dropped.
    ~BlockWriter() override;

    bool hasFreeBlock() const;
    // An empty block to fill: a lent one, or a new one when all are out (for what must be
    // taken at once, such as the rest of a closing connection).
    QByteArray takeBlock();
    // Queues the block for writing. After a failed write, blocks are dropped.
    void write(QByteArray block);
    // drained() follows once every block handed over is written, or a write has failed.
    void finish();
    // Why a write failed; empty while none did.
    QString failure() const;

  Q_SIGNALS:
    // A block came back after being written (emitted on the writer's thread).
    void blockFreed();
    // See finish() (emitted on the writer's thread).
    void drained();

  private:
    void run();
    QString writeWhole(const QByteArray& block);

    QIODevice* const _device;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<QByteArray> _queued;
    std::deque<QByteArray> _free;
    qsizetype _blockBytes;
    QString _failure;
    bool _finishing = false;
    bool _stopping = false;
    std::thread _thread;
};
