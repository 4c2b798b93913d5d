// Feeds one input to the client as the body of a gateway answer: the first byte
// picks the operation, the second the status, the rest is the body. A loopback
// server answers every request with it, so the whole reading path runs: the
// reply, the JSON parse, the operation's reader, and then the texts the pages
// make of the rows that were kept.
#include "StoreFuzzing.h"
#include "TempPlatform.h"
#include "admin/AdminRows.h"
#include "core/AccountHistoryTexts.h"
#include "core/MembershipPlanFields.h"
#include "core/Store.h"
#include "helpdesk/TicketRows.h"

#include <httplib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A loopback server that answers every method and path with the current input.
struct Fixture {
    Fixture() {
        auto answer = [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            response.status = status;
            response.set_content(body, "application/json; charset=utf-8");
        };
        server.Get("/.*", answer);
        server.Post("/.*", answer);
        const int port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        config = {{"api_mode", "cloud"}, {"gateway_url", "http://127.0.0.1:" + std::to_string(port)}};
        platform->writeFile(QStringLiteral("app/data/client_config.json"),
                            QByteArray::fromStdString(config.dump()));
    }

    httplib::Server server;
    std::thread thread;
    Json config;
    std::shared_ptr<TempPlatform> platform = std::make_shared<TempPlatform>();
    std::mutex mutex;
    int status = 200;
    std::string body;
};

Fixture* fixture = nullptr;

const int statuses[] = {200, 200, 200, 201, 400, 401, 404, 500};

void signIn(Store& store) {
    store.username = QStringLiteral("fuzz");
    store.accessToken = QStringLiteral("token");
}

using Operation = void (*)(Store&);

const Operation operations[] = {
    [](Store& store) { StoreFuzzing::run(store.loadCloudCatalog()); },
    [](Store& store) { StoreFuzzing::run(store.loadCustomTexts()); },
    [](Store& store) { StoreFuzzing::run(store.checkForUpdate()); },
    [](Store& store) { StoreFuzzing::run(store.login(QStringLiteral("fuzz"), QStringLiteral("pw"), false)); },
    [](Store& store) { signIn(store), StoreFuzzing::run(store.refreshAccount()); },
    [](Store& store) { signIn(store), StoreFuzzing::run(store.loadAccountHistory()); },
    [](Store& store) { StoreFuzzing::run(store.loadMembershipPlans()); },
    [](Store& store) {
        signIn(store);
        StoreFuzzing::run(StoreFuzzing::discardResult(
            store.createOrder(QStringLiteral("membership"), std::nullopt, QStringLiteral("1"))));
    },
    [](Store& store) {
        signIn(store), StoreFuzzing::run(StoreFuzzing::discardResult(store.redeem(QStringLiteral("C"))));
    },
    [](Store& store) { signIn(store), StoreFuzzing::run(store.loadTickets()); },
    [](Store& store) {
        signIn(store);
        StoreFuzzing::run(
            StoreFuzzing::discardResult(store._cosDownloadInfo(QStringLiteral("p1"), 0, fixture->config)));
    },
};

// What the pages and the console make of the rows the store kept or an answer holds.
void readRows(const Store& store, const std::string& body) {
    for (const Json& row : store.accountHistory) {
        AccountHistoryTexts::pending(row);
        AccountHistoryTexts::subtitle(row);
        AccountHistoryTexts::title(row);
    }
    for (const Json& plan : store.membershipPlans) {
        MembershipPlanFields::id(plan);
        MembershipPlanFields::name(plan);
        MembershipPlanFields::durationText(plan);
        MembershipPlanFields::description(plan);
        MembershipPlanFields::priceYuan(plan);
    }
    for (const Json& ticket : store.myTickets) {
        ticketIdText(ticket);
        ticketAnswered(ticket);
        ticketField(ticket, "subject");
        for (const Json& message : ticketMessages(ticket)) {
            isAdminMessage(message);
            messageTimeText(message);
        }
    }
    store.memberExpiryText();
    store.memberBadgeText();
    store.updateAvailable();

    const Json answer = Json::parse(body, nullptr, false);
    if (!answer.is_object()) return;
    for (const char* key : {"orders", "users", "cards", "plans"}) {
        try {
            for (const Json& row : rowsOf(answer, key)) {
                textOf(row, "id");
                isTrueOrOne(row, "paid");
                twoDecimalYuan(row, "amount_cents");
            }
        } catch (const std::exception&) {
            // a malformed list of rows is refused, as the console shows it
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StoreFuzzing::startApplication(argc, argv);
    fixture = new Fixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    {
        std::lock_guard lock(fixture->mutex);
        fixture->status = statuses[data[1] % std::size(statuses)];
        fixture->body.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    }
    Store store(fixture->platform);
    operations[data[0] % std::size(operations)](store);
    readRows(store, fixture->body);
    return 0;
}
