/*
 * Sends ticket actions to the gateway and keeps the user's own list in the store up to date. The
 * list, delete and reply calls share _ticketRequest(), which picks the token, builds the request
 * and checks the rows that come back; submitting builds its own request because it needs the new
 * ticket's id from the reply. After a user submits or deletes a ticket, the list is loaded again
 * as a follow-up. Outside cloud mode no request is sent.
 */
#include "helpdesk/StoreTickets.h"

#include "core/ConfigFiles.h"
#include "core/Failures.h"
#include "core/FollowUpMessages.h"
#include "core/GatewayRequest.h"
#include "core/JsonText.h"
#include "core/Store.h"
#include "helpdesk/TicketImage.h"

#include <QDateTime>

namespace {

// The "image_data" value of an optional image file; nothing without one.
std::optional<std::string> imageData(const std::optional<QString>& path) {
    if (!path) return std::nullopt;
    return ticketImageBase64(*path).toStdString();
}

// A missing or null "tickets" counts as an empty list, so an answer that carries no list is
// accepted. Any other type is an error, and a single element that is not an object rejects the
// whole answer.
QList<Json> ticketRows(const Json& answer) {
    QList<Json> rows;
    auto it = answer.find("tickets");
    if (it == answer.end() || it->is_null()) return rows;
    if (!it->is_array()) throw Failure(QStringLiteral("FormatException: 工单服务的 tickets 不是数组。"));
    for (const Json& row : *it) {
        if (!row.is_object())
            throw Failure(QStringLiteral("FormatException: 工单服务的 tickets 含有非对象的元素。"));
        rows << row;
    }
    return rows;
}

// Digits run from 0 to 9 and then A to Z: 35 gives "Z" and 36 gives "10".
QString base36Upper(qint64 value) {
    return QString::number(value, 36).toUpper();
}

} // namespace

QCoro::Task<QList<Json>> StoreTickets::_ticketRequest(QString path, bool admin, bool get,
                                                      std::optional<Json> payload) {
    const std::optional<Json> config = co_await _store._clientConfig();
    // Comes before the login check, so outside cloud mode the caller gets an empty list and no
    // error, even when nobody is logged in.
    if (!isCloudMode(config)) co_return QList<Json>();
    // An admin call needs the admin token alone; a user call needs both the name and the access
    // token.
    if (admin ? !_store.adminToken : !(_store.username && _store.accessToken)) {
        throw StateError(admin ? QStringLiteral("请先登录管理员账号。")
                               : QStringLiteral("请先登录后提交工单。"));
    }

    GatewayRequest request;
    request.url = resolveEndpoint(*config, path);
    request.bearerToken = admin ? _store.adminToken : _store.accessToken;
    if (!get) {
        request.method = "POST";
        // A POST without a payload sends an empty object. For a GET the payload is ignored.
        request.jsonBody = payload.value_or(Json::object());
    }
    const Json answer = co_await callServiceForObject(Service::Ticket, std::move(request));
    co_return ticketRows(answer);
}

QCoro::Task<> StoreTickets::loadTickets() {
    if (!(_store.username && _store.accessToken)) co_return;
    // Taken before the wait, since the user may log out or switch accounts while the request runs.
    const quint64 askedIn = _store.session();
    QList<Json> tickets =
        co_await _ticketRequest(QStringLiteral("/tickets/mine"), /*admin=*/false, /*get=*/true);
    if (askedIn != _store.session()) co_return; // another session's tickets
    // Reached only when the request succeeded, so a failed load leaves the earlier list in place.
    _store.myTickets = std::move(tickets);
    _store.notifyListeners(StoreDomain::Tickets);
}

QCoro::Task<QString> StoreTickets::submitTicketRemote(QString subject, QString detail,
                                                      std::optional<QString> screenshot) {
    // Encoded before anything is sent, so an image that raises an error leaves no ticket behind.
    const std::optional<std::string> image = imageData(screenshot);
    const std::optional<Json> config = co_await _store._clientConfig();
    if (!isCloudMode(config)) co_return submitTicket();
    if (!(_store.username && _store.accessToken)) throw StateError(QStringLiteral("请先登录后提交工单。"));

    Json body = Json::object();
    body["subject"] = subject.toStdString();
    body["detail"] = detail.toStdString();
    if (image) body["image_data"] = *image;
    GatewayRequest request;
    request.method = "POST";
    request.url = resolveEndpoint(*config, QStringLiteral("/tickets"));
    request.bearerToken = _store.accessToken;
    request.jsonBody = std::move(body);
    const GatewayReply reply = co_await callService(Service::TicketSubmit, std::move(request));

    // The ticket exists from here on: a failed refresh must not make it look refused.
    co_await _store._followUp(loadTickets(), FollowUpMessages::tickets);
    const Json answer = parseJsonObject(reply.text);
    // A reply without a ticket id still means success, so a fixed text stands in for the id.
    co_return jsonTextOrAbsent(answer, "ticket_id").value_or(QStringLiteral("已提交"));
}

QString StoreTickets::submitTicket() {
    _store.localTickets.prepend(Ticket{});
    _store.notifyListeners(StoreDomain::Tickets);
    // The number is built from the current time in milliseconds, without asking the gateway.
    return QStringLiteral("DX-") + base36Upper(QDateTime::currentMSecsSinceEpoch());
}

QCoro::Task<> StoreTickets::deleteMyTicket(QString ticketId) {
    Json payload = Json::object();
    payload["ticket_id"] = ticketId.toStdString();
    // Deletion is a POST with the id in the body. If it throws, the reload below is skipped and
    // the list stays as it was.
    co_await _ticketRequest(QStringLiteral("/tickets/delete"), /*admin=*/false, /*get=*/false,
                            std::move(payload));
    co_await _store._followUp(loadTickets(), FollowUpMessages::tickets);
}

QCoro::Task<QList<Json>> StoreTickets::adminTickets() {
    co_return co_await _ticketRequest(QStringLiteral("/admin/tickets"), /*admin=*/true, /*get=*/true);
}

QCoro::Task<> StoreTickets::replyAdminTicket(QString ticketId, QString body, std::optional<QString> image) {
    // As with submitting, the image is encoded before the request starts. Without one,
    // "image_data" is left out of the payload instead of being sent as null.
    const std::optional<std::string> imageText = imageData(image);
    Json payload = Json::object();
    payload["ticket_id"] = ticketId.toStdString();
    payload["body"] = body.toStdString();
    if (imageText) payload["image_data"] = *imageText;
    // The returned rows are dropped and nothing in the store changes; a caller that shows the
    // admin list has to fetch it again with adminTickets().
    co_await _ticketRequest(QStringLiteral("/admin/tickets/reply"), /*admin=*/true, /*get=*/false,
                            std::move(payload));
}

// Uses the admin token and, unlike deleteMyTicket(), does not reload the user's own list.
QCoro::Task<> StoreTickets::deleteAdminTicket(QString ticketId) {
    Json payload = Json::object();
    payload["ticket_id"] = ticketId.toStdString();
    co_await _ticketRequest(QStringLiteral("/admin/tickets/delete"), /*admin=*/true, /*get=*/false,
                            std::move(payload));
}
