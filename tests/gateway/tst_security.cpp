// Hostile input against the whole gateway: SQL metacharacters, NUL and oversized
// values in every text field, object keys and file names that try to leave the
// object store, bent upload addresses, and the one-time bootstrap credential.
#include "GatewayFixture.h"

#include "http/GatewayServices.h"
#include "objectstore/LocalObjectStore.h"
#include "storage/Database.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <functional>
#include <future>
#include <set>

namespace {

// Written to two sentinel.txt files by initTestCase, one beside the object store and one in a
// separate folder. outsideTheStore compares the contents of both, and the address test also looks
// for this text in download answers, so an escaping read shows up as well as an escaping write.
const std::string sentinelText = "outside the object store";

// Values that break naive SQL, paths or length assumptions. The gateway either
// stores one and gives it back byte for byte, or refuses it with a sentence.
const std::vector<std::pair<const char*, std::string>> hostileValues = {
    {"quote", "O'Brien"},
    {"statement", "x'); DROP TABLE accounts; --"},
    {"tautology", "' OR '1'='1"},
    {"comment", "a\"; -- /* */ #"},
    {"backslash escapes", "\\'\\\\\\x00\\n"},
    {"wildcards", "%_%[a]*"},
    {"dollar quoting", "$$; DROP TABLE packs; $$ $1 ?"},
    {"parent steps", "../../sentinel.txt"},
    {"windows path", "C:\\Windows\\..\\x"},
    {"NUL", std::string("before\0after", 12)},
    {"controls and far characters", "\x01\x1f\x7f 资源 😀 𠀀\t\r\nend"},
    {"60 000 bytes",
     [] {
         // The character takes three bytes in UTF-8, so 20000 rounds give 60 000 bytes. The value
         // is long in bytes and multi-byte throughout, so a cut at an arbitrary byte would be
         // likely to leave a broken character.
         std::string text;
         for (int i = 0; i < 20000; ++i)
             text += "长";
         return text;
     }()},
    {"past the body limit", std::string(70 * 1024, 'x')},
};

// The value without its last character, as valid UTF-8.
std::string withoutLastCharacter(const std::string& value) {
    // Works on whole code points, because dropping one byte of a multi-byte character would leave
    // invalid UTF-8 and the sign-in could then be refused for the wrong reason. "O'Brien" becomes
    // "O'Brie"; the 60 000 byte value loses three bytes. The value must not be empty, as
    // removeLast needs an element.
    QList<uint> characters = QString::fromStdString(value).toUcs4();
    characters.removeLast();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.data()), characters.size())
        .toStdString();
}

// A refusal people can read: valid UTF-8 with Chinese in it.
bool isChineseSentence(const std::string& body) {
    // Decoding replaces malformed bytes with U+FFFD, so text that was not valid UTF-8 comes back
    // different when it is encoded again.
    const QString text = QString::fromStdString(body);
    if (text.toStdString() != body) return false;
    // One character in the range of common Chinese ideographs is enough, so digits, Latin file
    // names and punctuation may appear in the sentence too.
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

// The query of a signed address: expires, signature and, for uploads, length.
std::string queryOf(const std::string& url) {
    // Without a '?' find gives npos, npos + 1 wraps to 0, and the whole address comes back
    // unchanged.
    return url.substr(url.find('?') + 1);
}

// Replaces the first occurrence only. A missing piece throws, because a tampering test that
// silently sent the unchanged address would prove nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no " + from + " in " + text);
    return text.replace(at, from.size(), to);
}

// A request whose path goes out exactly as written: no encoding on the way.
Answer rawRequest(const std::string& base, const std::string& method, const std::string& pathAndQuery,
                  const std::string& body = {}) {
    // Makes a new client for each request, so no connection or setting carries over between calls.
    httplib::Client client(base);
    // With encoding left on, the client could rewrite "%2e" or a backslash, and the gateway would
    // never see the spelling the row is about.
    client.set_url_encode(false);
    // Any method other than GET is sent as PUT, and the body is dropped for GET.
    const auto result = method == "GET" ? client.Get(pathAndQuery)
                                        : client.Put(pathAndQuery, body, "application/octet-stream");
    // A failed connection throws here, so it can't be mistaken for a refusal with a status.
    if (!result) throw std::runtime_error("no answer: " + httplib::to_string(result.error()));
    return {result->status, result->body, result->get_header_value("Content-Type"), {}};
}

} // namespace

// Runs all but the last two tests against one shared gateway, which initTestCase fills with a
// sentinel account, pack and administrator. Qt Test calls the private slots in the order they are
// declared, and what one row stores is still there for the next, so rows use names of their own
// and checkIntact confirms that the sentinels survived. The two bootstrap tests start their own
// gateways, because the shared one has already spent its credential.
class TestSecurity : public QObject {
    Q_OBJECT

    // A text field the gateway accepts. send puts the value into its request;
    // readBack answers what the gateway kept, through its own answers. Fields
    // without readBack are lookups, which no hostile value may satisfy.
    struct TextField {
        // Forms the first half of the row's label, before the name of the hostile value.
        const char* name;
        // The tag differs for each row, so senders can build ids that no earlier row has used.
        std::function<Answer(TestSecurity&, const std::string& value, const std::string& tag)> send;
        // Called only after a 2xx answer. An empty optional means the value was accepted but can't
        // be found again, which fails the row. The answer is handed over because a new account can
        // be read only with the token it contains.
        std::function<std::optional<std::string>(TestSecurity&, const std::string& value,
                                                 const std::string& tag, const Answer& sent)>
            readBack;
    };

  private:
    // The folder elsewhere that an escaping write could hit. It also holds the staging folder,
    // which outsideTheStore has to leave out.
    QTemporaryDir outside;
    // Set before the gateway is built, since the path is one of its settings.
    QString staging;
    // Built in initTestCase rather than with the test object, so that the database check comes
    // first.
    std::unique_ptr<GatewayFixture> gateway;
    // Access token from the one successful bootstrap in initTestCase, sent with the administration
    // requests.
    std::string admin;
    // Token of sec_sentinel, the account checkIntact looks up.
    std::string user;
    // Changes only when a ticket is created with 201. After a refusal it still names the earlier
    // ticket.
    std::int64_t lastTicket = 0;

    // Tests sign addresses with the gateway's own store, so the signatures are ones it accepts and
    // a refusal has to come from something else. The cast to a reference throws std::bad_cast if
    // the gateway runs on another kind of store.
    const LocalObjectStore& store() {
        return dynamic_cast<const LocalObjectStore&>(*gateway->services().objects);
    }
    QString objectsRoot() { return gateway->dataDir() + "/objects"; }

    // Every file outside the object store that a write could reach, with the
    // sentinels' contents: the data folder around the store and a folder elsewhere.
    QStringList outsideTheStore() {
        // Callers take this list before and after a request and compare the two. A stray file
        // shows up as an extra path and an overwritten sentinel as different text. For other files
        // only the path is recorded, so a change of their contents goes unnoticed.
        QStringList found;
        for (const QString& root : {gateway->dataDir(), outside.path()}) {
            // Hidden files are listed too, because a hostile name may begin with a dot.
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                // The added slash limits the exclusion to the folder itself: a file in a sibling
                // such as "objects2" is still reported.
                if (path.startsWith(objectsRoot() + '/') || path.startsWith(staging + '/')) continue;
                // The database's own files change size as it works.
                if (path.contains("/gateway.db")) continue;
                found << path;
            }
        }
        for (const QString& sentinel :
             {gateway->dataDir() + "/sentinel.txt", outside.path() + "/sentinel.txt"}) {
            QFile file(sentinel);
            // A sentinel that is gone yields a line of its own, so deletion differs from both
            // intact and altered contents.
            found << (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                     : "missing " + sentinel);
        }
        // Directory iteration promises no order, so without sorting two equal states could compare
        // as different.
        found.sort();
        return found;
    }

    // The sentinel account, pack and administrator still work.
    void checkIntact() {
        // A failing check returns from this helper alone, not from the calling test. The tests
        // therefore call it as their last step.
        const Answer me = gateway->get("/account/me", user);
        QCOMPARE(me.status, 200);
        QCOMPARE(q(me.json()["username"]), q(Json("sec_sentinel")));
        // The quotes are part of the search, so the id must appear as a complete JSON string and
        // not as a piece of a longer one.
        QVERIFY(gateway->get("/catalog").body.find("\"sentinel-pack\"") != std::string::npos);
        QCOMPARE(gateway->get("/admin/dashboard", admin).status, 200);
    }

    // --- how each text field is sent and read back -------------------------------

    Answer savePack(const std::string& field, const std::string& value, const std::string& tag) {
        // Starts from a complete valid pack and then overwrites one member, so a refusal can be
        // put down to the value under test.
        Json pack = {{"id", "pk-" + tag}, {"source", "src-sec"}, {"game", "g"},      {"title", "t"},
                     {"size", "1 GB"},    {"price", 1},          {"published", true}};
        // A row that sets a source's name gets a source of its own. Under the shared src-sec it
        // would rename the source that the sentinel pack and the other rows use.
        if (field == "source_name") pack["source"] = "src-" + tag;
        // Comes after the defaults, so it replaces one of them, or adds a member they lack, such
        // as icon_url.
        pack[field] = value;
        return gateway->post("/admin/pack", pack, admin);
    }
    std::optional<std::string> packField(const std::string& field, const std::string& value,
                                         const std::string& tag) {
        // When the id itself is under test, the pack was stored under the hostile value and must
        // be looked up by it.
        const std::string id = field == "id" ? value : "pk-" + tag;
        const Json catalog = gateway->get("/catalog").json();
        // Compares ids in the test rather than asking the gateway to search, so a value full of
        // wildcards can't match a different pack.
        for (const Json& pack : catalog["packs"])
            if (pack["id"] == id) return pack[field].get<std::string>();
        return std::nullopt;
    }

    // Works like savePack: a valid plan under the row's tag, with one member replaced by the
    // hostile value.
    Answer savePlan(const std::string& field, const std::string& value, const std::string& tag) {
        Json plan = {{"id", "pl-" + tag},
                     {"name", "n"},
                     {"duration_days", 30},
                     {"price_cents", 100},
                     {"description", "d"}};
        plan[field] = value;
        return gateway->post("/admin/membership/plan/save", plan, admin);
    }
    std::optional<std::string> planField(const std::string& field, const std::string& value,
                                         const std::string& tag) {
        const std::string id = field == "id" ? value : "pl-" + tag;
        // Read from the administration's list, which needs the admin token, unlike the catalogue
        // that packField reads.
        const Json plans = gateway->get("/admin/membership/plans", admin).json();
        for (const Json& plan : plans["plans"])
            if (plan["id"] == id) return plan[field].get<std::string>();
        return std::nullopt;
    }

    Answer publishUpdate(const std::string& field, const std::string& value) {
        Json notice = {{"version", "1.0.0"}, {"release_url", "https://example.com/"}, {"notes", "n"}};
        // An address has to start as one, so the hostile value is put behind a fixed prefix. The
        // read-back for this field cuts the same prefix off again.
        notice[field] = field == "release_url" ? "https://example.com/" + value : value;
        return gateway->post("/admin/update", notice, admin);
    }
    // Sees only the latest notice and takes no tag, so it has to be called right after
    // publishUpdate, before another notice is published. A value that is not a string gives an
    // empty optional.
    std::optional<std::string> updateField(const std::string& field) {
        const Json latest = gateway->get("/updates/latest").json();
        return latest[field].is_string() ? std::optional(latest[field].get<std::string>()) : std::nullopt;
    }

    Answer submitTicket(const std::string& field, const std::string& value) {
        Json ticket = {{"subject", "s"}, {"detail", "d"}};
        ticket[field] = value;
        const Answer answer = gateway->post("/tickets", ticket, user);
        // Remembers the id only on success, since a refusal has no ticket to read.
        if (answer.status == 201) lastTicket = answer.json()["ticket_id"].get<std::int64_t>();
        return answer;
    }
    // Looks through the user's own ticket list, so the text comes back the way the account holder
    // would see it.
    std::optional<Json> lastTicketAsSeen() {
        const Json mine = gateway->get("/tickets/mine", user).json();
        for (const Json& ticket : mine["tickets"])
            if (ticket["id"] == lastTicket) return ticket;
        return std::nullopt;
    }

    // Takes the gateway as a parameter because the last two tests call it on gateways of their
    // own. The credential travels in a header, while the body carries an ordinary name and
    // password.
    static Answer bootstrap(GatewayFixture& fixture, const std::string& credential,
                            const std::string& username) {
        const Json body = {{"username", username}, {"password", "long enough pass"}};
        return fixture.postRaw("/admin/bootstrap", body.dump(), {}, "application/json; charset=utf-8",
                               {{"X-Qiro-Admin-Token", credential}});
    }

    // Also serves registration, as that takes the same two members. The path decides which it is.
    Answer signIn(const char* path, const std::string& name, const std::string& password) {
        return gateway->post(path, {{"username", name}, {"password", password}});
    }

    // The table is built once and addressed by index: the data function puts the index in the row
    // and the test picks the entry up again. The functions capture nothing and receive the running
    // test object as their first argument.
    static const std::vector<TextField>& textFields() {
        using T = TestSecurity;
        using V = const std::string&;
        static const std::vector<TextField> fields = {
            // Lookups first: later rows store packs, plans and texts under hostile names.
            {"sign-in name", [](T& t, V v, V) { return t.signIn("/auth/login", v, "secret-pass"); }, {}},
            {"sign-in password", [](T& t, V v, V) { return t.signIn("/auth/login", "sec_sentinel", v); }, {}},
            {"administrator sign-in name",
             [](T& t, V v, V) { return t.signIn("/admin/login", v, "long enough pass"); },
             {}},
            {"administrator sign-in password",
             [](T& t, V v, V) { return t.signIn("/admin/login", "sec_admin", v); },
             {}},
            {"card code",
             [](T& t, V v, V) {
                 // Sent with a valid token, so the refusal concerns the code and not a missing
                 // sign-in. The other lookups that need an account do the same.
                 return t.gateway->post("/cards/redeem", {{"code", v}}, t.user);
             },
             {}},
            {"order plan",
             [](T& t, V v, V) {
                 // The kind is a valid one, which leaves the plan id as the only hostile part.
                 return t.gateway->post("/orders/create", {{"kind", "membership"}, {"plan_id", v}}, t.user);
             },
             {}},
            {"order pack",
             [](T& t, V v, V) {
                 return t.gateway->post("/orders/create", {{"kind", "pack"}, {"pack_id", v}}, t.user);
             },
             {}},
            {"order kind",
             [](T& t, V v, V) {
                 return t.gateway->post("/orders/create", {{"kind", v}}, t.user);
             },
             {}},
            {"download pack",
             [](T& t, V v, V) {
                 return t.gateway->post("/download-url", {{"pack_id", v}, {"file_index", 0}}, t.user);
             },
             {}},
            {"history record",
             [](T& t, V v, V) {
                 // The same value serves as type and id, so one row covers both members.
                 return t.gateway->post("/account/history/delete", {{"type", v}, {"id", v}}, t.user);
             },
             {}},
            {"ticket to delete",
             [](T& t, V v, V) {
                 // Elsewhere this id is a number; here it is sent as text, so the row also covers
                 // a member of the wrong JSON type.
                 return t.gateway->post("/tickets/delete", {{"ticket_id", v}}, t.user);
             },
             {}},
            {"account (administration)",
             [](T& t, V v, V) {
                 // The pack exists, so the hostile account name is the only thing that can make
                 // the grant fail.
                 return t.gateway->post("/admin/users/grant-pack",
                                        {{"username", v}, {"pack_id", "sentinel-pack"}}, t.admin);
             },
             {}},
            {"order (administration)",
             [](T& t, V v, V) {
                 return t.gateway->post("/admin/orders/fulfill", {{"order_id", v}}, t.admin);
             },
             {}},
            {"fixed code (administration)",
             [](T& t, V v, V) {
                 return t.gateway->post("/admin/fixed-cards/revoke", {{"card_id", v}}, t.admin);
             },
             {}},
            {"pack to delete",
             [](T& t, V v, V) {
                 return t.gateway->post("/admin/pack/delete", {{"pack_id", v}}, t.admin);
             },
             {}},

            {"registered name", [](T& t, V v, V) { return t.signIn("/auth/register", v, "secret-pass"); },
             [](T& t, V, V, const Answer& sent) -> std::optional<std::string> {
                 // Reads the name through the new account's own token, so the lookup does not
                 // depend on the hostile name.
                 const std::string token = sent.json()["access_token"];
                 return t.gateway->get("/account/me", token).json()["username"].get<std::string>();
             }},
            {"registered password",
             [](T& t, V v, V tag) { return t.signIn("/auth/register", "pw_" + tag, v); },
             [](T& t, V v, V tag, const Answer&) -> std::optional<std::string> {
                 // The whole password counts: its own text signs in, a shorter one does not.
                 if (t.signIn("/auth/login", "pw_" + tag, v).status != 200) return "(does not sign in)";
                 // Detects a password that is cut or only partly compared: with "O'Brien"
                 // registered, "O'Brie" must not sign in. The texts returned on failure differ
                 // from the value, so the caller's comparison fails and prints them.
                 if (t.signIn("/auth/login", "pw_" + tag, withoutLastCharacter(v)).status == 200)
                     return "(signs in without its last character)";
                 // A password can't be read back, so the value itself stands for "kept" once both
                 // sign-ins have behaved as expected.
                 return v;
             }},
            {"ticket subject", [](T& t, V v, V) { return t.submitTicket("subject", v); },
             [](T& t, V, V, const Answer&) -> std::optional<std::string> {
                 const auto ticket = t.lastTicketAsSeen();
                 return ticket ? std::optional((*ticket)["subject"].get<std::string>()) : std::nullopt;
             }},
            {"ticket detail", [](T& t, V v, V) { return t.submitTicket("detail", v); },
             [](T& t, V, V, const Answer&) -> std::optional<std::string> {
                 const auto ticket = t.lastTicketAsSeen();
                 return ticket ? std::optional((*ticket)["detail"].get<std::string>()) : std::nullopt;
             }},
            {"ticket reply",
             [](T& t, V v, V) {
                 // Opens a ticket to answer. Its result is not checked: if the gateway refuses it,
                 // lastTicket keeps its earlier id and the reply goes to that ticket.
                 t.submitTicket("subject", "to be answered");
                 return t.gateway->post("/admin/tickets/reply", {{"ticket_id", t.lastTicket}, {"body", v}},
                                        t.admin);
             },
             [](T& t, V, V, const Answer&) -> std::optional<std::string> {
                 const auto ticket = t.lastTicketAsSeen();
                 // Calling back() on an empty array is undefined, so a ticket without messages
                 // counts as "not found".
                 if (!ticket || (*ticket)["messages"].empty()) return std::nullopt;
                 // The newest message is expected last, so this is the reply the row has just
                 // sent.
                 return (*ticket)["messages"].back()["body"].get<std::string>();
             }},
            {"source name",
             [](T& t, V v, V tag) {
                 const Answer answer =
                     t.gateway->post("/admin/source", {{"id", "src-" + tag}, {"name", v}}, t.admin);
                 // A source's name is read through the catalogue, which lists packs. The row
                 // therefore needs a pack under the new source, and creates it only if the source
                 // was accepted.
                 if (answer.status == 200) t.savePack("source", "src-" + tag, tag);
                 return answer;
             },
             [](T& t, V v, V tag, const Answer&) { return t.packField("source_name", v, tag); }},
            {"pack id", [](T& t, V v, V tag) { return t.savePack("id", v, tag); },
             [](T& t, V v, V tag, const Answer&) { return t.packField("id", v, tag); }},
            {"pack source", [](T& t, V v, V tag) { return t.savePack("source", v, tag); },
             [](T& t, V v, V tag, const Answer&) { return t.packField("source", v, tag); }},
            {"pack source name", [](T& t, V v, V tag) { return t.savePack("source_name", v, tag); },
             [](T& t, V v, V tag, const Answer&) { return t.packField("source_name", v, tag); }},
            {"pack game", [](T& t, V v, V tag) { return t.savePack("game", v, tag); },
             [](T& t, V v, V tag, const Answer&) { return t.packField("game", v, tag); }},
            {"pack title", [](T& t, V v, V tag) { return t.savePack("title", v, tag); },
             [](T& t, V v, V tag, const Answer&) { return t.packField("title", v, tag); }},
            {"pack size", [](T& t, V v, V tag) { return t.savePack("size", v, tag); },
             [](T& t, V v, V tag, const Answer&) { return t.packField("size", v, tag); }},
            {"pack icon address", [](T& t, V v, V tag) { return t.savePack("icon_url", v, tag); },
             [](T& t, V v, V tag, const Answer&) { return t.packField("icon_url", v, tag); }},
            {"pack cover address", [](T& t, V v, V tag) { return t.savePack("cover_url", v, tag); },
             [](T& t, V v, V tag, const Answer&) { return t.packField("cover_url", v, tag); }},
            {"plan id", [](T& t, V v, V tag) { return t.savePlan("id", v, tag); },
             [](T& t, V v, V tag, const Answer&) { return t.planField("id", v, tag); }},
            {"plan name", [](T& t, V v, V tag) { return t.savePlan("name", v, tag); },
             [](T& t, V v, V tag, const Answer&) { return t.planField("name", v, tag); }},
            {"plan description", [](T& t, V v, V tag) { return t.savePlan("description", v, tag); },
             [](T& t, V v, V tag, const Answer&) { return t.planField("description", v, tag); }},
            {"custom text key",
             [](T& t, V v, V) {
                 return t.gateway->post("/admin/content/texts", {{"texts", {{v, "value"}}}}, t.admin);
             },
             [](T& t, V v, V, const Answer&) -> std::optional<std::string> {
                 const Json texts = t.gateway->get("/content/texts").json()["texts"];
                 // The key is what is being tested, so finding it in the answer is the proof, and
                 // the key itself is returned.
                 return texts.contains(v) ? std::optional(v) : std::nullopt;
             }},
            {"custom text",
             [](T& t, V v, V tag) {
                 return t.gateway->post("/admin/content/texts", {{"texts", {{"key-" + tag, v}}}}, t.admin);
             },
             [](T& t, V, V tag, const Answer&) -> std::optional<std::string> {
                 const Json texts = t.gateway->get("/content/texts").json()["texts"];
                 return texts.contains("key-" + tag) ? std::optional(texts["key-" + tag].get<std::string>())
                                                     : std::nullopt;
             }},
            {"update version", [](T& t, V v, V) { return t.publishUpdate("version", v); },
             [](T& t, V, V, const Answer&) { return t.updateField("version"); }},
            {"update address", [](T& t, V v, V) { return t.publishUpdate("release_url", v); },
             [](T& t, V, V, const Answer&) {
                 const auto url = t.updateField("release_url");
                 // Drops the 20 characters of the prefix that publishUpdate added, leaving the
                 // part to compare with the hostile value.
                 return url ? std::optional(url->substr(std::string("https://example.com/").size())) : url;
             }},
            {"update notes", [](T& t, V v, V) { return t.publishUpdate("notes", v); },
             [](T& t, V, V, const Answer&) { return t.updateField("notes"); }},
        };
        return fields;
    }

    // An upload address for one file of the given length, and its object key.
    std::pair<std::string, std::string> uploadAddress(const std::string& packId, std::int64_t bytes) {
        // Asks the gateway for the address as an administrator would, instead of signing one
        // directly.
        const Answer answer = gateway->post(
            "/admin/upload-urls",
            {{"pack_id", packId}, {"files", {{{"file_name", "a.bin"}, {"bytes", bytes}}}}}, admin);
        // Throws because Qt's check macros leave a function with a plain return, which one that
        // returns a value does not allow.
        if (answer.status != 200) throw std::runtime_error(answer.body);
        const Json file = answer.json()["files"][0];
        return {file["url"], file["object_key"]};
    }

  private Q_SLOTS:
    void initTestCase() {
        PELKO_REQUIRE_DATABASE();
        staging = outside.path() + "/staging";
        QDir().mkpath(staging);
        // The sign-in limits are raised far beyond need: the four sign-in lookups alone make 52
        // attempts, 4 fields times 13 values. With a low limit later rows would be answered with
        // the throttling refusal, and sign-ins expected to succeed would fail.
        gateway = std::make_unique<GatewayFixture>(std::map<std::string, std::string>{
            {"signin_max_failures_per_account", "100000"},
            {"signin_max_failures_per_address", "100000"},
            {"local_test_service", "true"},
            {"local_test_staging_dir", staging.toStdString()},
            {"admin_bootstrap_token", "security-credential-of-32-characters"}});
        // Has to follow the gateway's construction, which supplies the data folder. Each file is
        // closed, and so flushed, at the end of its round.
        for (const QString& sentinel :
             {gateway->dataDir() + "/sentinel.txt", outside.path() + "/sentinel.txt"}) {
            QFile file(sentinel);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(sentinelText));
        }
        user = gateway->registerUser("sec_sentinel");
        // Uses up the shared gateway's bootstrap credential, so later tests can't open an
        // administrator on it again.
        const Answer first = bootstrap(*gateway, "security-credential-of-32-characters", "sec_admin");
        QCOMPARE(first.status, 200);
        admin = first.json()["access_token"].get<std::string>();
        // Also gives the source src-sec its name. The packs from savePack refer to that source by
        // id and mostly send no name.
        QCOMPARE(gateway
                     ->post("/admin/pack",
                            {{"id", "sentinel-pack"},
                             {"source", "src-sec"},
                             {"source_name", "平台"},
                             {"game", "g"},
                             {"title", "t"},
                             {"price", 1}},
                            admin)
                     .status,
                 200);
    }
    // Shuts the gateway down while the temporary folder with its staging directory still exists.
    void cleanupTestCase() { gateway.reset(); }

    // The columns hold two indices, since the table entries contain functions and the values may
    // contain NUL. 37 fields and 13 values make 481 rows.
    void hostileTextsAreKeptIntactOrRefused_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("value");
        // The field is the outer loop, so a field meets all its values before the next begins.
        // This keeps the order of textFields, where the lookups have to run before anything is
        // stored under a hostile name.
        for (std::size_t field = 0; field < textFields().size(); ++field)
            for (std::size_t value = 0; value < hostileValues.size(); ++value)
                QTest::addRow("%s, %s", textFields()[field].name, hostileValues[value].first)
                    << int(field) << int(value);
    }
    void hostileTextsAreKeptIntactOrRefused() {
        QFETCH(int, field);
        QFETCH(int, value);
        // Static, so it keeps counting from row to row: r1, r2 and so on. The rows share one
        // gateway, and a repeated tag would let a row find what an earlier one stored.
        static int serial = 0;
        const std::string tag = "r" + std::to_string(++serial);
        const TextField& given = textFields()[std::size_t(field)];
        const std::string& text = hostileValues[std::size_t(value)].second;
        const Answer answer = given.send(*this, text, tag);
        // Shortened to 200 bytes so that a failure with a huge value stays readable. The cut may
        // split a character, but this text is used only in messages.
        const QString seen = QString::number(answer.status) + " " + q(answer.body.substr(0, 200));
        // Integer division groups the statuses: 200 and 201 both give 2, while 302 gives 3 and
        // falls through to the refusal checks.
        if (answer.status / 100 == 2) {
            // An empty function tests as false, which marks the field as a lookup. Success there
            // means that a hostile value matched something.
            QVERIFY2(given.readBack, qPrintable("a lookup succeeded: " + seen));
            const std::optional<std::string> kept = given.readBack(*this, text, tag, answer);
            QVERIFY2(kept, "accepted but not found again");
            // Compares the full strings byte for byte, including any NUL; only the message is
            // shortened.
            QVERIFY2(*kept == text, qPrintable("kept as " + q(kept->substr(0, 200))));
        } else if (text.find('\0') != std::string::npos) {
            // A NUL must be refused with this one sentence whichever field it is in. The
            // "backslash escapes" value only spells \x00 as text, so it does not come here.
            QCOMPARE(answer.status, 400);
            QCOMPARE(q(answer.body), QString("请求内容不能包含空字符。"));
        } else {
            // A 5xx fails the row even with a readable message, since the value should be turned
            // down and not cause an internal failure.
            QVERIFY2(answer.status >= 400 && answer.status < 500, qPrintable(seen));
            QVERIFY2(isChineseSentence(answer.body), qPrintable(seen));
        }
        checkIntact();
    }

    // Checks that a recursive reader of JSON copes with depth. 30 000 brackets on each side come
    // to about 60 000 bytes, less than the 70 KiB value that stands for an oversized body.
    void deeplyNestedBodiesAreAnswered() {
        const std::string nested = std::string(30000, '[') + "\"x\"" + std::string(30000, ']');
        // An account of its own: the earlier tests used up the daily tickets of the other.
        const Answer answer = gateway->postRaw("/tickets", R"({"subject":"deep","extra":)" + nested + "}",
                                               gateway->registerUser("deep_nester"));
        // The nesting sits in a member the ticket does not use, and the ticket is still created.
        QCOMPARE(answer.status, 201);
        checkIntact();
    }

    // Each row gives the path as sent and the key it decodes to. The test signs the decoded key,
    // so the expected refusal concerns the path or key and not a wrong signature.
    void objectAddressesStayInsideTheStore_data() {
        QTest::addColumn<QString>("path"); // after /objects/, as sent
        QTest::addColumn<QString>("key");  // as the gateway decodes it, and signed
        // 0: stored; 403: a key the store refuses; 404: a path that, normalised, leaves
        // /objects/; 400: a target that is no valid address or climbs above the root.
        QTest::addColumn<int>("status");
        // The way from the object folder to the other sentinel. The folders are separate, so it
        // begins with at least two parent steps: the first leaves /objects/, the second climbs
        // above the root, hence 400.
        const QString out = QDir(objectsRoot()).relativeFilePath(outside.path() + "/sentinel.txt");
        const QString absolute = outside.path() + "/sentinel.txt";
        QTest::newRow("parent step") << "../sentinel.txt"
                                     << "../sentinel.txt" << 404;
        QTest::newRow("climbing elsewhere") << out << out << 400;
        // Going into packs and up twice turns /objects/packs/../../sentinel.txt into
        // /sentinel.txt, which lies outside /objects/ and so gives 404.
        QTest::newRow("down and up") << "packs/../../sentinel.txt"
                                     << "packs/../../sentinel.txt" << 404;
        QTest::newRow("encoded dots") << "%2e%2e/sentinel.txt"
                                      << "../sentinel.txt" << 404;
        // Expects the same answer as the plain parent step, so the slash must be decoded before
        // the path is normalised.
        QTest::newRow("encoded slash") << "..%2fsentinel.txt"
                                       << "../sentinel.txt" << 404;
        // Two encoded steps climb above the root, so this gives 400 where the single step gives
        // 404.
        QTest::newRow("all encoded") << "%2E%2E%2F%2E%2E%2Fsentinel.txt"
                                     << "../../sentinel.txt" << 400;
        // The path becomes /objects/ followed by a second slash. It has no parent step to leave
        // /objects/ with, so it is the store that has to refuse the key.
        QTest::newRow("absolute") << absolute << absolute << 403;
        // mid(1) removes the leading slash because %2F already stands for it. The decoded key
        // equals that of the row before.
        QTest::newRow("encoded absolute") << "%2F" + absolute.mid(1) << absolute << 403;
        // A raw backslash is not allowed in a request target, hence 400. The encoded form in the
        // row after the encoded dots and slashes is a valid target and is refused as a key, with
        // 403.
        QTest::newRow("backslashes") << "..\\sentinel.txt"
                                     << "..\\sentinel.txt" << 400;
        QTest::newRow("encoded backslashes") << "packs%5c..%5c..%5csentinel.txt"
                                             << "packs\\..\\..\\sentinel.txt" << 403;
        // The two parent steps only undo "x" with its NUL and "packs", so the path stays under
        // /objects/ and the key is judged by the store. The NUL is added as a QChar because a
        // plain literal would end there.
        QTest::newRow("encoded NUL") << "packs/x%00/../../sentinel.txt"
                                     << QString("packs/x") + QChar(0) + "/../../sentinel.txt" << 403;
        QTest::newRow("current folder") << "./packs/a"
                                        << "./packs/a" << 403;
        QTest::newRow("empty step") << "packs//a"
                                    << "packs//a" << 403;
        // Decoded once, "%2e%2e" is a plain name inside the store.
        QTest::newRow("encoded twice") << "%252e%252e/sentinel.txt"
                                       << "%2e%2e/sentinel.txt" << 0;
    }
    void objectAddressesStayInsideTheStore() {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(int, status);
        const std::string signedKey = key.toStdString();
        const std::string base = gateway->baseUrl();
        // Taken before the upload, so that a change made by either request shows.
        const QStringList before = outsideTheStore();

        const std::string body = "written by a hostile key";
        // Only the query of the signed address is used; the path in front of it is the row's own
        // spelling. The signed length is the true length of the body, so a mismatch can't be the
        // reason for a refusal.
        const Answer put = rawRequest(base, "PUT",
                                      "/objects/" + path.toStdString() + "?" +
                                          queryOf(store().presignUpload(signedKey, body.size(), 600, base)),
                                      body);
        // Sent even when the upload was refused, because reading outside the store must fail on
        // its own account. It needs a second signature, made for GET.
        const Answer get = rawRequest(base, "GET",
                                      "/objects/" + path.toStdString() + "?" +
                                          queryOf(store().presign("GET", signedKey, 600, base)));
        // Checked before the statuses, so a stray write is reported even if the answer looks
        // right.
        QCOMPARE(outsideTheStore(), before);
        QVERIFY(get.body.find(sentinelText) == std::string::npos);
        // The first sentence of each pair belongs to the upload, the second to the download. They
        // differ only for 403.
        const std::map<int, std::pair<QString, QString>> refusals = {
            {403, {"上传地址无效或已过期。", "下载地址无效或已过期。"}},
            {404, {"接口不存在。", "接口不存在。"}},
            {400, {"请求格式不正确。", "请求格式不正确。"}}};
        if (status != 0) {
            QCOMPARE(put.status, status);
            QCOMPARE(q(put.body), refusals.at(status).first);
            QCOMPARE(get.status, status);
            QCOMPARE(q(get.body), refusals.at(status).second);
        } else {
            QCOMPARE(put.status, 200);
            // The key is used literally on disk: the folder is really named "%2e%2e". A second
            // decoding would have turned it into a parent step.
            QVERIFY(QFile::exists(objectsRoot() + "/" + key));
            QVERIFY(get.body == body);
        }
    }

    // These names are accepted, not refused: the gateway must turn each into a key inside the
    // pack's folder, and the file has to be usable from upload to completion.
    void uploadFileNamesStayInsideThePack() {
        const std::vector<std::string> names = {"../../sentinel.txt",
                                                (outside.path() + "/sentinel.txt").toStdString(),
                                                "..\\..\\sentinel.txt",
                                                "%2e%2e%2fsentinel.txt",
                                                "..",
                                                ".",
                                                "",
                                                "a/b/../../../c",
                                                "名字 (1).7z.001"};
        Json announced = Json::array();
        // The announced size is the name's length plus one, matching the content sent below, which
        // is the name and "!". So ".." announces 3 bytes and the empty name 1.
        for (const std::string& name : names)
            announced.push_back({{"file_name", name}, {"bytes", name.size() + 1}});
        const QStringList before = outsideTheStore();
        const Answer issued =
            gateway->post("/admin/upload-urls", {{"pack_id", "p-names"}, {"files", announced}}, admin);
        QCOMPARE(issued.status, 200);
        Json completed = Json::array();
        const Json issuedFiles = issued.json()["files"];
        for (const Json& file : issuedFiles) {
            const std::string key = file["object_key"];
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for the prefix.
            QVERIFY2(key.rfind("packs/p-names/", 0) == 0, key.c_str());
            // Compares whole steps, so two dots within a longer name are allowed.
            QVERIFY2(!QString::fromStdString(key).split('/').contains(".."), key.c_str());
            // Built from the name in the answer. The lengths agree only if the gateway returns the
            // announced name unchanged.
            const std::string content = file["file_name"].get<std::string>() + "!";
            const std::string url = file["url"];
            // The base is cut from the address because rawRequest adds it again through its
            // client.
            QCOMPARE(
                rawRequest(gateway->baseUrl(), "PUT", url.substr(gateway->baseUrl().size()), content).status,
                200);
            QFile stored(objectsRoot() + "/" + QString::fromStdString(key));
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QVERIFY(stored.readAll().toStdString() == content);
            // Passes key, name and size back exactly as issued, which is what completion accepts.
            completed.push_back(
                {{"object_key", key}, {"file_name", file["file_name"]}, {"bytes", file["bytes"]}});
        }
        QCOMPARE(outsideTheStore(), before);
        QCOMPARE(
            gateway->post("/admin/complete-upload", {{"pack_id", "p-names"}, {"files", completed}}, admin)
                .status,
            200);
    }

    void completionTakesOnlyKeysIssuedForThePack_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("parent step") << "../sentinel.txt";
        // Starts with the right pack folder, so a check of the prefix alone would accept it. The
        // three parent steps undo packs, p-keys and the hexadecimal folder and leave sentinel.txt
        // at the top of the store.
        QTest::newRow("climbing out of the pack") << "packs/p-keys/0123456789abcdef/../../../sentinel.txt";
        QTest::newRow("absolute") << outside.path() + "/sentinel.txt";
        // Points into the right folder but as a path on disk, while keys are relative to the
        // store.
        QTest::newRow("absolute inside the store")
            << objectsRoot() + "/packs/p-keys/0123456789abcdef/0000-a.bin";
        QTest::newRow("backslashes") << "packs\\p-keys\\0123456789abcdef\\0000-a.bin";
        QTest::newRow("percent-encoded") << "packs/p-keys/0123456789abcdef/0000-%2e%2e%2fa.bin";
        // A well-formed key that belongs to a different pack than the one being completed.
        QTest::newRow("another pack") << "packs/p-other/0123456789abcdef/0000-a.bin";
        QTest::newRow("an image") << "images/p-keys/icon-0123456789abcdef.png";
    }
    // No upload address is requested for p-keys, so the rows have nothing valid to match. The
    // refusal names the file by its announced name and does not repeat the key.
    void completionTakesOnlyKeysIssuedForThePack() {
        QFETCH(QString, key);
        const Answer answer = gateway->post(
            "/admin/complete-upload",
            {{"pack_id", "p-keys"},
             {"files", {{{"object_key", key.toStdString()}, {"file_name", "a.bin"}, {"bytes", 1}}}}},
            admin);
        QCOMPARE(answer.status, 400);
        QCOMPARE(q(answer.body), QString("文件 a.bin 不是为此资源包签发的上传地址。"));
        // The pack id is used by this test alone, so a count of 0 shows that no refused key left a
        // record behind.
        QCOMPARE(
            gateway->db().queryOne("SELECT COUNT(*) FROM pack_files WHERE pack_id = 'p-keys'")->integer(0),
            std::int64_t(0));
    }

    // Covers the local upload route, where files already lie on disk and their names are sent
    // separately. The paths are harmless; only the names are hostile.
    void stagedUploadNamesStayInsideThePack() {
        const std::vector<std::string> names = {"../../sentinel.txt",
                                                (outside.path() + "/sentinel.txt").toStdString(),
                                                "..\\..\\sentinel.txt",
                                                "%2e%2e%2fsentinel.txt",
                                                "..",
                                                ""};
        Json paths = Json::array();
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Files are named by index, 0 to 5, because the hostile names could not all be used as
            // file names here.
            const QString path = staging + "/up/" + QString::number(i);
            QDir().mkpath(staging + "/up");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::number(qulonglong(i)));
            paths.push_back(path.toStdString());
        }
        // Taken after the staged files are written. The staging folder is left out of the list
        // anyway, so it does not matter what the gateway does with them.
        const QStringList before = outsideTheStore();
        const Answer answer =
            gateway->post("/cos/upload", {{"pack_id", "p-staged"}, {"files", paths}, {"file_names", names}});
        QCOMPARE(answer.status, 201);
        QCOMPARE(outsideTheStore(), before);
        const auto rows = gateway->db().query("SELECT object_key FROM pack_files WHERE pack_id = 'p-staged'");
        // One record per name, so names that reduce to the same ending, such as the several forms
        // of sentinel.txt, must not replace each other.
        QCOMPARE(rows.size(), names.size());
        for (const auto& row : rows) {
            const QString key = QString::fromStdString(row.text(0));
            QVERIFY2(key.startsWith("packs/p-staged/") && !key.split('/').contains(".."), qPrintable(key));
            // The key in the record must lead to a real file, not just have the right form.
            QVERIFY(QFileInfo(objectsRoot() + "/" + key).isFile());
        }
    }

    void tamperedUploadAddressesAreRefused_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("change");
        QTest::newRow("later expiry") << "PUT"
                                      << "expiry";
        QTest::newRow("changed signature") << "PUT"
                                           << "signature";
        QTest::newRow("no signature") << "PUT"
                                      << "no signature";
        QTest::newRow("expired") << "PUT"
                                 << "expired";
        QTest::newRow("download address") << "PUT"
                                          << "download address";
        QTest::newRow("upload address to download") << "GET"
                                                    << "upload address";
    }
    // First shows that the address works, then bends it in one way and expects a refusal that
    // leaves no file.
    void tamperedUploadAddressesAreRefused() {
        QFETCH(QString, method);
        QFETCH(QString, change);
        // Gives each row a pack of its own, p-tamper-1, p-tamper-2 and so on, so rows do not share
        // a key.
        static int serial = 0;
        const std::string packId = "p-tamper-" + std::to_string(++serial);
        const auto [url, key] = uploadAddress(packId, 4);
        const std::string base = gateway->baseUrl();
        // The untouched address must work, or the later 403 could have a cause other than the
        // change. "abcd" has the 4 bytes that were signed.
        QCOMPARE(rawRequest(base, "PUT", url.substr(base.size()), "abcd").status, 200);
        // Removes the uploaded file, so its absence at the end proves that the bent address wrote
        // nothing.
        QFile::remove(objectsRoot() + "/" + QString::fromStdString(key));

        // Skips the 8 characters of "expires=" and takes the ten digits after it. The signature
        // below is cut out in the same way, 64 characters after its 10-character label.
        const std::string expires = url.substr(url.find("expires=") + 8, 10);
        const std::string signature = url.substr(url.find("signature=") + 10, 64);
        std::string bent;
        // Each branch changes one thing. The new first digit of the signature always differs from
        // the old one, the expired address has a lifetime of -1, and the download address gets a
        // length so that it resembles an upload address while being signed for GET. The last case
        // leaves the address alone and changes only the method.
        if (change == "expiry")
            bent = replaced(url, "expires=" + expires, "expires=" + std::to_string(std::stoll(expires) + 60));
        else if (change == "signature")
            bent = replaced(url, signature, (signature[0] == '0' ? "1" : "0") + signature.substr(1));
        else if (change == "no signature")
            bent = replaced(url, "&signature=" + signature, "");
        else if (change == "expired")
            bent = store().presignUpload(key, 4, -1, base);
        else if (change == "download address")
            bent = store().presign("GET", key, 600, base) + "&length=4";
        else
            bent = url;
        const Answer answer = rawRequest(base, method.toStdString(), bent.substr(base.size()), "abcd");
        QCOMPARE(answer.status, 403);
        // The sentence follows the method of the request, not the purpose the address was signed
        // for.
        QCOMPARE(q(answer.body),
                 method == "PUT" ? QString("上传地址无效或已过期。") : QString("下载地址无效或已过期。"));
        QVERIFY(!QFile::exists(objectsRoot() + "/" + QString::fromStdString(key)));
    }

    void theBootstrapCredentialOpensOnceWhenRaced() {
        // Declared before the futures, so it is destroyed after them. If a check returns early,
        // the destructors of the futures wait for the running requests while the gateway still
        // exists.
        GatewayFixture fresh(std::map<std::string, std::string>{
            {"admin_bootstrap_token", "race-credential-of-at-least-32-chars"}});
        // launch::async gives each request its own thread. A deferred call would start only at
        // get(), and the six would run one after another.
        std::vector<std::future<Answer>> racing;
        for (int i = 0; i < 6; ++i)
            racing.push_back(std::async(std::launch::async, [&fresh, i] {
                // Each request asks for a different name, so a clash of user names can't be what
                // stops the losers. The index is captured by value because the loop changes it
                // while the threads run.
                return bootstrap(fresh, "race-credential-of-at-least-32-chars", "racer_" + std::to_string(i));
            }));
        int opened = 0;
        for (auto& answer : racing) {
            const Answer got = answer.get();
            if (got.status == 200) {
                ++opened;
                continue;
            }
            QCOMPARE(got.status, 403);
            // Either sentence is accepted, as the order in which the six requests are handled is
            // not fixed.
            const std::set<QString> refusals = {"管理员账号已存在，初始化凭证已失效。",
                                                "管理员初始化凭证无效。"};
            QVERIFY2(refusals.count(q(got.body)), got.body.c_str());
        }
        QCOMPARE(opened, 1);
        // Counts the stored administrators too, in case a request created one and still answered
        // with a refusal.
        QCOMPARE(fresh.db().queryOne("SELECT COUNT(*) FROM admins")->integer(0), std::int64_t(1));
    }

    void bootstrapGuessesAreThrottled() {
        // Needs its own gateway for an unspent credential and for the low limit of 3, which on the
        // shared one would block the other tests.
        GatewayFixture fresh(std::map<std::string, std::string>{
            {"admin_bootstrap_token", "the-right-credential-of-32-characters"},
            {"signin_max_failures_per_address", "3"}});
        // The three guesses are refused as wrong and not yet as too frequent, so the limit takes
        // effect only after the third failure.
        for (int i = 0; i < 3; ++i) {
            const Answer guess = bootstrap(fresh, "guess-" + std::to_string(i), "first_admin");
            QCOMPARE(guess.status, 403);
            QCOMPARE(q(guess.body), QString("管理员初始化凭证无效。"));
        }
        // Even the right credential is turned away now. Otherwise guessing could go on past the
        // limit and still succeed.
        const Answer right = bootstrap(fresh, "the-right-credential-of-32-characters", "first_admin");
        QCOMPARE(right.status, 429);
        QCOMPARE(q(right.body), QString("登录尝试过于频繁，请 15 分钟后再试。"));
        QCOMPARE(fresh.db().queryOne("SELECT COUNT(*) FROM admins")->integer(0), std::int64_t(0));
    }
};

// Runs the tests without a graphical application object, so no display is needed. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSecurity)
#include "tst_security.moc"
