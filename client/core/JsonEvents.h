#pragma once

#include <QStringView>

// What a JSON text holds, in the order it is written. A handler returns false to stop the walk.
class JsonEventHandler {
  public:
    virtual ~JsonEventHandler() = default;
    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    virtual bool number(double value) = 0;
    virtual bool string(QStringView value) = 0;
    virtual bool key(QStringView name) = 0;
    virtual bool startObject() = 0;
    virtual bool endObject() = 0;
    virtual bool startArray() = 0;
    virtual bool endArray() = 0;
};

// Walks a JSON text and reports its values to the handler as it meets them, without building a
// document, so that a large answer is read in one quick pass. It reads strict JSON only and
// gives up on what it leaves to a full parser: escapes in strings, control characters and lone
// surrogates, numbers a double cannot hold, nesting deeper than 512, a byte-order mark, and
// anything malformed. True when the whole text was walked and the handler never stopped it.
bool walkJson(QStringView text, JsonEventHandler& handler);
