/*
 * Passes byte blocks between a filling thread and one writing thread through two queues, _free and
 * _queued, both guarded by _mutex. A block goes from _free through takeBlock() to the filler,
 * through write() into _queued, and back to _free once run() has dealt with it. finish() raises a
 * flag that run() acts on when _queued is empty, while the destructor's flag ends the loop even if
 * blocks are waiting.
 */
#include "core/BlockWriter.h"

#include <QIODevice>

BlockWriter::BlockWriter(QIODevice* device, int blocks, qsizetype blockBytes)
    : _device(device), _blockBytes(blockBytes) {
    for (int i = 0; i < blocks; ++i) {
        QByteArray block;
        block.reserve(blockBytes);
        _free.push_back(std::move(block));
    }
    // Started last, because run() uses the queues and the mutex at once.
    _thread = std::thread([this] { run(); });
}

BlockWriter::~BlockWriter() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
}

bool BlockWriter::hasFreeBlock() const {
    std::lock_guard lock(_mutex);
    return !_free.empty();
}

QByteArray BlockWriter::takeBlock() {
    std::lock_guard lock(_mutex);
    if (_free.empty()) {
        // This extra block joins _free after its turn in run(), so the pool stays larger from then
        // on.
        QByteArray block;
        block.reserve(_blockBytes);
        return block;
    }
    QByteArray block = std::move(_free.front());
    _free.pop_front();
    return block;
}

void BlockWriter::write(QByteArray block) {
    {
        std::lock_guard lock(_mutex);
        _queued.push_back(std::move(block));
    }
    _wake.notify_one();
}

void BlockWriter::finish() {
    {
        std::lock_guard lock(_mutex);
        _finishing = true;
    }
    _wake.notify_one();
}

QString BlockWriter::failure() const {
    std::lock_guard lock(_mutex);
    return _failure;
}

// A write cut short (the disk filling up) says nothing; the next one names the reason.
QString BlockWriter::writeWhole(const QByteArray& block) {
    for (qint64 done = 0; done < block.size();) {
        const qint64 written = _device->write(block.constData() + done, block.size() - done);
        // Zero counts as a failure too, since a device that accepts nothing would keep this loop
        // going for ever.
        if (written <= 0) return _device->errorString();
        done += written;
    }
    return QString();
}

void BlockWriter::run() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stopping || !_queued.empty() || _finishing; });
        if (_stopping) return;
        if (_queued.empty()) { // finishing, and everything is written
            _finishing = false;
            // Signals go out unlocked: a directly connected slot may call takeBlock() or write(),
            // which lock the same non-recursive mutex.
            lock.unlock();
            Q_EMIT drained();
            lock.lock();
            continue;
        }
        QByteArray block = std::move(_queued.front());
        _queued.pop_front();
        // After a failure blocks still pass through unwritten, so blockFreed() and drained() keep
        // coming and a waiting filler is not stuck.
        const bool failedBefore = !_failure.isEmpty();
        lock.unlock();
        const QString failure = failedBefore ? QString() : writeWhole(block);
        block.resize(0); // keeps its memory for the next use
        lock.lock();
        if (!failure.isEmpty()) _failure = failure;
        _free.push_back(std::move(block));
        lock.unlock();
        Q_EMIT blockFreed();
        lock.lock();
    }
}
