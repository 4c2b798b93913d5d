/*
 * Keeps one table that says, for each service, which HTTP statuses count as success and how a
 * refusal is worded. acceptsStatus() and throwRejectedStatus() both look their row up through
 * ruleFor(), so a change to a row affects the test and the message together.
 */
#include "core/Services.h"

#include "core/Failures.h"

namespace {

// The wording also decides the type thrown: the first two raise an HttpException, PlainBody raises
// a Failure.
enum class Wording {
    StatusAndBody, // HttpException: <prefix><status>：<body>
    StatusOnly,    // HttpException: <prefix><status>
    PlainBody,     // <prefix><body>, raised as it stands
};

struct ServiceRule {
    Service service;
    AcceptedStatuses accepted;
    Wording wording;
    const char* prefix;
};

// Each service needs exactly one row. The lookup stops at the first match, so a second row would
// have no effect, and a new service must get its row before it is used.
const ServiceRule rules[] = {
    {Service::Catalog, AcceptedStatuses::Exactly200, Wording::StatusAndBody, "目录服务返回 HTTP "},
    {Service::Login, AcceptedStatuses::Any2xx, Wording::StatusAndBody, "登录服务返回 HTTP "},
    {Service::Order, AcceptedStatuses::Exactly201, Wording::StatusAndBody, "订单服务返回 HTTP "},
    {Service::Ticket, AcceptedStatuses::Any2xx, Wording::StatusAndBody, "工单服务返回 HTTP "},
    {Service::TicketSubmit, AcceptedStatuses::Exactly201, Wording::PlainBody, "提交工单失败："},
    {Service::AdminCall, AcceptedStatuses::Any2xx, Wording::StatusAndBody, "卡密服务返回 HTTP "},
    {Service::AdminLogin, AcceptedStatuses::Any2xx, Wording::StatusAndBody, "管理员登录返回 HTTP "},
    {Service::ProductSync, AcceptedStatuses::Any2xx, Wording::StatusAndBody, "云端商品同步返回 HTTP "},
    {Service::CatalogSync, AcceptedStatuses::Any2xx, Wording::StatusAndBody, "云端目录同步返回 HTTP "},
    {Service::ImageSync, AcceptedStatuses::Any2xx, Wording::StatusAndBody, "展示图片同步返回 HTTP "},
    {Service::StagedUpload, AcceptedStatuses::Exactly201, Wording::StatusAndBody, "上传服务返回 HTTP "},
    {Service::CloudUpload, AcceptedStatuses::Any2xx, Wording::StatusAndBody, "云端上传服务返回 HTTP "},
    {Service::DownloadAddress, AcceptedStatuses::Exactly200, Wording::StatusAndBody, "网关返回 HTTP "},
    {Service::CosDownload, AcceptedStatuses::Any2xx, Wording::StatusOnly, "COS 返回 HTTP "},
    {Service::CosUpload, AcceptedStatuses::Any2xx, Wording::StatusOnly, "COS 直传返回 HTTP "},
    {Service::Redeem, AcceptedStatuses::Exactly200, Wording::PlainBody, "云端激活失败："},
    {Service::HistoryDelete, AcceptedStatuses::Any2xx, Wording::PlainBody, "删除记录失败："},
};

// The reference points into the constant table and stays valid for the whole run.
const ServiceRule& ruleFor(Service service) {
    for (const ServiceRule& rule : rules) {
        if (rule.service == service) return rule;
    }
    // Tells the compiler that a miss cannot happen; getting here is undefined behaviour, not an
    // error that can be caught.
    Q_UNREACHABLE();
}

} // namespace

// A 204 passes for Login, which takes any 2xx, but not for Catalog, which takes 200 alone, or for
// Order, which takes 201 alone.
bool acceptsStatus(Service service, int status) {
    switch (ruleFor(service).accepted) {
    case AcceptedStatuses::Exactly200:
        return status == 200;
    case AcceptedStatuses::Any2xx:
        return status >= 200 && status <= 299;
    case AcceptedStatuses::Exactly201:
        return status == 201;
    }
    return false;
}

// Throws whatever the status is, so callers must ask acceptsStatus() first. Catalog with status
// 503 and body "busy" gives "目录服务返回 HTTP 503：busy".
void throwRejectedStatus(Service service, int status, const QString& body) {
    const ServiceRule& rule = ruleFor(service);
    const QString prefix = QString::fromUtf8(rule.prefix);
    switch (rule.wording) {
    case Wording::StatusAndBody:
        throw HttpException(prefix + QString::number(status) + QStringLiteral("：") + body);
    case Wording::StatusOnly:
        // The body is left out of this message.
        throw HttpException(prefix + QString::number(status));
    case Wording::PlainBody:
        // Here the status is left out and the body is what people read.
        throw Failure(prefix + body);
    }
    Q_UNREACHABLE();
}
