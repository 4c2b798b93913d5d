#pragma once

#include <QObject>

// For std::unique_ptr of an object whose signal resumes a coroutine: the coroutine may end
// inside that signal, where deleting the sender at once is not safe.
struct LaterDeleter {
    void operator()(QObject* object) const {
        if (object) object->deleteLater();
    }
};
