#include "core/CatalogReader.h"

#include "core/Failures.h"
#include "core/JsonEvents.h"
#include "core/JsonText.h"

#include <array>
#include <string_view>

namespace {

QString textOr(const Json& item, const char* key, const QString& fallback) {
    return jsonTextOrAbsent(item, key).value_or(fallback);
}

// Whole cents on the wire, yuan in the client. Absent or null is free; anything but a number fails.
double priceInYuan(const Json& item) {
    auto it = item.find("price");
    if (it == item.end() || it->is_null()) return 0;
    if (!it->is_number()) throw Failure(QStringLiteral("目录中的 price 不是数字：") + jsonText(*it));
    return it->get<double>() / 100.0;
}

bool memberIncluded(const Json& item) {
    auto it = item.find("member_included");
    if (it == item.end()) return false;
    return (it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() == 1.0);
}

// The whole catalog flags each pack; a flag other than false keeps the pack published.
bool published(const Json& item) {
    auto it = item.find("published");
    return it == item.end() || !it->is_boolean() || it->get<bool>();
}

const Json& catalogPacks(const Json& body) {
    static const Json none = Json::array();
    auto it = body.find("packs");
    if (it == body.end() || it->is_null()) return none;
    if (!it->is_array()) throw Failure(QStringLiteral("目录中的 packs 不是数组。"));
    return *it;
}

// The fields of a pack the client reads, and what each last held in the answer (a key given
// twice keeps its last value, as in the parsed document).
enum class Field {
    Id,
    Source,
    SourceName,
    Game,
    Title,
    Size,
    IconUrl,
    CoverUrl,
    Price,
    MemberIncluded,
    Published
};
constexpr int textFieldCount = 8; // Id … CoverUrl
constexpr int fieldCount = 11;

std::optional<Field> fieldNamed(QStringView key) {
    static constexpr std::array<std::pair<std::u16string_view, Field>, fieldCount> names{{
        {u"id", Field::Id},
        {u"source", Field::Source},
        {u"source_name", Field::SourceName},
        {u"game", Field::Game},
        {u"title", Field::Title},
        {u"size", Field::Size},
        {u"icon_url", Field::IconUrl},
        {u"cover_url", Field::CoverUrl},
        {u"price", Field::Price},
        {u"member_included", Field::MemberIncluded},
        {u"published", Field::Published},
    }};
    for (const auto& [name, field] : names) {
        if (key == QStringView(name)) return field;
    }
    return std::nullopt;
}

enum class Kind { Absent, Null, Text, Number, Truth, Structure };

struct FieldValue {
    Kind kind = Kind::Absent;
    QString text;
    double number = 0;
    bool truth = false;
};

// Reads the packs of a catalog answer from the events of its walk. Depth counts the open objects
// and arrays: the answer's object is at depth 1, the packs array at 2, each pack at 3. A
// handler that stops the walk leaves the answer to the document reader.
class StreamedCatalog : public JsonEventHandler {
  public:
    explicit StreamedCatalog(bool wholeCatalog) : _wholeCatalog(wholeCatalog) {}

    bool null() override { return scalar(FieldValue{Kind::Null}); }
    bool boolean(bool value) override { return scalar(FieldValue{Kind::Truth, {}, 0, value}); }
    bool number(double value) override { return scalar(FieldValue{Kind::Number, {}, value}); }
    bool string(QStringView value) override {
        if (_depth == 3 && _field && !_skipping) {
            _item[static_cast<int>(*_field)] = FieldValue{Kind::Text, value.toString()};
            return true;
        }
        return scalar(FieldValue{Kind::Text});
    }
    bool key(QStringView name) override {
        if (_skipping) return true;
        if (_depth == 1) _packsKey = name == u"packs";
        if (_depth == 3) _field = fieldNamed(name);
        return true;
    }
    bool startObject() override { return open(true); }
    bool startArray() override { return open(false); }
    bool endObject() override { return close(); }
    bool endArray() override { return close(); }

    ReadCatalog result() const {
        ReadCatalog read;
        if (!_isObject) return read;
        switch (_packs) {
        case Packs::None:
            read.complete = true;
            break;
        case Packs::NotArray:
            break;
        case Packs::Array:
            read.entries = _entries;
            read.complete = !_stopped;
            break;
        }
        return read;
    }

  private:
    enum class Packs { None, NotArray, Array };

    // Inside a structure that is skipped, a value only moves the depth.
    bool open(bool object) {
        ++_depth;
        if (_skipping) return true;
        if (_depth == 1) {
            _isObject = object;
            if (!object) _skipping = _depth;
        } else if (_depth == 2) {
            if (_packsKey && !object) {
                _packs = Packs::Array;
                _entries.clear();
                _stopped = false;
            } else {
                if (_packsKey) _packs = Packs::NotArray;
                _skipping = _depth;
            }
        } else if (_depth == 3) {
            if (!object || _stopped) {
                _stopped = true;
                _skipping = _depth;
            } else {
                _item = {};
                _field.reset();
            }
        } else if (_depth == 4) {
            if (_field) _item[static_cast<int>(*_field)] = FieldValue{Kind::Structure};
            _skipping = _depth;
        }
        return true;
    }

    bool close() {
        bool read = true;
        if (_skipping == _depth) {
            _skipping = 0;
        } else if (!_skipping && _depth == 3) {
            read = finishPack();
        }
        --_depth;
        return read;
    }

    // A value that is neither an object nor an array.
    bool scalar(const FieldValue& value) {
        if (_skipping) return true;
        if (_depth == 0) {
            _isObject = false;
        } else if (_depth == 1 && _packsKey) {
            _packs = value.kind == Kind::Null ? Packs::None : Packs::NotArray;
            _entries.clear();
        } else if (_depth == 2) {
            _stopped = true; // a pack that is not an object ends the readable packs
        } else if (_depth == 3 && _field) {
            _item[static_cast<int>(*_field)] = value;
        }
        return true;
    }

    // False when a text field holds something only the document reader writes as text.
    bool finishPack() {
        if (_stopped) return true;
        for (int i = 0; i < textFieldCount; ++i) {
            const Kind kind = _item[i].kind;
            if (kind == Kind::Number || kind == Kind::Truth || kind == Kind::Structure) return false;
        }
        const FieldValue& price = at(Field::Price);
        if (price.kind != Kind::Absent && price.kind != Kind::Null && price.kind != Kind::Number) {
            _stopped = true; // a price that is not a number
            return true;
        }
        CatalogEntry entry;
        Pack& pack = entry.pack;
        pack.id = text(Field::Id).value_or(QString());
        pack.source = text(Field::Source).value_or(QStringLiteral("other"));
        entry.sourceName = text(Field::SourceName).value_or(pack.source);
        pack.game = text(Field::Game).value_or(QString());
        pack.title = text(Field::Title).value_or(QString());
        pack.size = text(Field::Size).value_or(QString());
        pack.price = price.kind == Kind::Number ? price.number / 100.0 : 0;
        const FieldValue& member = at(Field::MemberIncluded);
        pack.memberIncluded = (member.kind == Kind::Truth && member.truth) ||
                              (member.kind == Kind::Number && member.number == 1.0);
        pack.iconUrl = text(Field::IconUrl);
        pack.coverUrl = text(Field::CoverUrl);
        const FieldValue& flag = at(Field::Published);
        pack.published = !_wholeCatalog || flag.kind != Kind::Truth || flag.truth;
        _entries.append(std::move(entry));
        return true;
    }

    const FieldValue& at(Field field) const { return _item[static_cast<int>(field)]; }

    std::optional<QString> text(Field field) const {
        const FieldValue& value = at(field);
        if (value.kind != Kind::Text) return std::nullopt;
        return value.text;
    }

    const bool _wholeCatalog;
    int _depth = 0;
    int _skipping = 0; // the depth of the structure being skipped, or 0
    bool _isObject = false;
    bool _packsKey = false;
    Packs _packs = Packs::None;
    bool _stopped = false;
    QList<CatalogEntry> _entries;
    std::array<FieldValue, fieldCount> _item;
    std::optional<Field> _field;
};

} // namespace

namespace catalog_reading {

std::optional<ReadCatalog> streamed(QStringView text, bool wholeCatalog) {
    StreamedCatalog reader(wholeCatalog);
    if (!walkJson(text, reader)) return std::nullopt;
    return reader.result();
}

ReadCatalog whole(const QString& text, bool wholeCatalog) {
    ReadCatalog read;
    try {
        const Json body = parseJsonObject(text);
        const Json& items = catalogPacks(body);
        read.entries.reserve(static_cast<qsizetype>(items.size()));
        for (const Json& item : items) {
            if (!item.is_object())
                throw Failure(QStringLiteral("目录中的资源包不是 JSON 对象：") + jsonText(item));
            CatalogEntry entry;
            Pack& pack = entry.pack;
            pack.id = textOr(item, "id", QString());
            pack.source = textOr(item, "source", QStringLiteral("other"));
            entry.sourceName = textOr(item, "source_name", pack.source);
            pack.game = textOr(item, "game", QString());
            pack.title = textOr(item, "title", QString());
            pack.size = textOr(item, "size", QString());
            pack.price = priceInYuan(item);
            pack.memberIncluded = memberIncluded(item);
            pack.iconUrl = jsonTextOrAbsent(item, "icon_url");
            pack.coverUrl = jsonTextOrAbsent(item, "cover_url");
            pack.published = !wholeCatalog || published(item);
            read.entries.append(std::move(entry));
        }
        read.complete = true;
    } catch (const std::exception&) {
        // Absorbed by the caller: the packs read so far still name their sources.
    }
    return read;
}

} // namespace catalog_reading

ReadCatalog readCatalog(const QString& text, bool wholeCatalog) {
    if (std::optional<ReadCatalog> read = catalog_reading::streamed(text, wholeCatalog)) return *read;
    return catalog_reading::whole(text, wholeCatalog);
}
