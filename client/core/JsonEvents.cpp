/*
 * Reads JSON by recursive descent straight over the UTF-16 text, with one index that only moves
 * forward. value() chooses a reader from the next character, object() and array() call back into
 * value() one level deeper, and each reader hands what it found to the handler at once. A false
 * from a reader or from the handler travels up through all callers and ends the walk. Events
 * reported before that point are not taken back, so a handler must be ready to drop what it has
 * gathered when walkJson() returns false.
 */
#include "core/JsonEvents.h"

#include <charconv>
#include <cmath>

namespace {

// Bounds the recursion, and with it the stack used. The outermost value has depth 0, so 512 nested
// arrays are walked and the 513th is refused.
constexpr int maxDepth = 512;
// Also the size of the stack buffer in number(), so a longer literal is refused even if a double
// could hold it.
constexpr qsizetype maxNumberLength = 64;

class JsonWalk {
  public:
    JsonWalk(QStringView text, JsonEventHandler& handler) : _text(text), _handler(handler) {}

    // Text left over after the first value, as in "1 2", leaves _at short of the end and fails,
    // though the handler has already been given the 1.
    bool run() {
        skipSpace();
        if (!value(0)) return false;
        skipSpace();
        return _at == _text.size();
    }

  private:
    // Gives 0 at the end of the text. No token starts with 0, so callers fail there without a
    // bounds check of their own.
    char16_t peek() const { return _at < _text.size() ? _text[_at].unicode() : 0; }

    void skipSpace() {
        while (_at < _text.size()) {
            const char16_t c = _text[_at].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return;
            ++_at;
        }
    }

    // Expects _at on the first character of the value, with white space already skipped. Whatever
    // starts no other value goes to number(), which refuses it, the end of the text included.
    bool value(int depth) {
        switch (peek()) {
        case u'{':
            return object(depth);
        case u'[':
            return array(depth);
        case u'"': {
            QStringView text;
            return string(text) && _handler.string(text);
        }
        case u't':
            return literal(u"true") && _handler.boolean(true);
        case u'f':
            return literal(u"false") && _handler.boolean(false);
        case u'n':
            return literal(u"null") && _handler.null();
        default:
            return number();
        }
    }

    bool object(int depth) {
        if (depth >= maxDepth || !_handler.startObject()) return false;
        ++_at;
        skipSpace();
        if (peek() == u'}') {
            ++_at;
            return _handler.endObject();
        }
        for (;;) {
            QStringView name;
            // A comma followed by "}" fails here, because the next name must open with a quote.
            if (peek() != u'"' || !string(name) || !_handler.key(name)) return false;
            skipSpace();
            if (peek() != u':') return false;
            ++_at;
            skipSpace();
            if (!value(depth + 1)) return false;
            skipSpace();
            const char16_t next = peek();
            // This may step past the end when next is 0, but then the walk returns false and _at
            // is not used for reading again.
            ++_at;
            if (next == u'}') return _handler.endObject();
            if (next != u',') return false;
            skipSpace();
        }
    }

    bool array(int depth) {
        if (depth >= maxDepth || !_handler.startArray()) return false;
        ++_at;
        skipSpace();
        if (peek() == u']') {
            ++_at;
            return _handler.endArray();
        }
        for (;;) {
            // In "[1,]" value() meets the "]", falls through to number() and fails, so a trailing
            // comma is refused.
            if (!value(depth + 1)) return false;
            skipSpace();
            const char16_t next = peek();
            ++_at;
            if (next == u']') return _handler.endArray();
            if (next != u',') return false;
            skipSpace();
        }
    }

    // A string without escapes, control characters or lone surrogates; `text` is its inside.
    bool string(QStringView& text) {
        const qsizetype start = ++_at;
        while (_at < _text.size()) {
            const char16_t c = _text[_at].unicode();
            if (c == u'"') {
                // The view points into the walked text and is copied nowhere, so a handler that
                // keeps it must keep that text alive or make a copy.
                text = _text.sliced(start, _at - start);
                ++_at;
                return true;
            }
            // An escape would need a decoded copy, which a view of the original text cannot give.
            if (c == u'\\' || c < 0x20) return false;
            if (QChar::isHighSurrogate(c)) {
                if (_at + 1 >= _text.size() || !QChar::isLowSurrogate(_text[_at + 1].unicode())) return false;
                // Skips the high half here and the low half below, so that the low half is not
                // judged on its own.
                ++_at;
            } else if (QChar::isLowSurrogate(c)) {
                return false;
            }
            ++_at;
        }
        return false;
    }

    bool literal(std::u16string_view word) {
        // Checked first because the loop indexes without peek(). A longer word such as "truex"
        // passes here and fails in the caller, which finds the x where a comma, a closing bracket
        // or the end must be.
        if (_text.size() - _at < static_cast<qsizetype>(word.size())) return false;
        for (const char16_t c : word) {
            if (_text[_at++].unicode() != c) return false;
        }
        return true;
    }

    bool digits() {
        const qsizetype start = _at;
        while (peek() >= u'0' && peek() <= u'9')
            ++_at;
        return _at > start;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        const qsizetype start = _at;
        if (peek() == u'-') ++_at;
        // No digits are read after a leading 0, so "01" leaves the 1 behind for the caller to
        // refuse.
        if (peek() == u'0') {
            ++_at;
        } else if (peek() < u'1' || peek() > u'9' || !digits()) {
            return false;
        }
        if (peek() == u'.') {
            ++_at;
            if (!digits()) return false;
        }
        if (peek() == u'e' || peek() == u'E') {
            ++_at;
            if (peek() == u'+' || peek() == u'-') ++_at;
            if (!digits()) return false;
        }
        const qsizetype length = _at - start;
        // Must come before the copy, since ascii has room for maxNumberLength characters and no
        // more.
        if (length > maxNumberLength) return false;
        char ascii[maxNumberLength];
        for (qsizetype i = 0; i < length; ++i)
            ascii[i] = static_cast<char>(_text[start + i].unicode());
        double parsed = 0;
        // from_chars ignores the locale and needs no terminating zero. A value out of range, such
        // as 1e400, comes back as an error.
        const auto [end, error] = std::from_chars(ascii, ascii + length, parsed);
        if (error != std::errc() || end != ascii + length || !std::isfinite(parsed)) return false;
        if (parsed == 0 && integral(ascii, length)) parsed = 0; // "-0" is the integer 0, without a sign
        return _handler.number(parsed);
    }

    // Tells "-0", which loses its sign, from "-0.0" and "-0e1", which keep it.
    static bool integral(const char* ascii, qsizetype length) {
        for (qsizetype i = 0; i < length; ++i) {
            if (ascii[i] == '.' || ascii[i] == 'e' || ascii[i] == 'E') return false;
        }
        return true;
    }

    QStringView _text;
    JsonEventHandler& _handler;
    qsizetype _at = 0;
};

} // namespace

bool walkJson(QStringView text, JsonEventHandler& handler) {
    return JsonWalk(text, handler).run();
}
