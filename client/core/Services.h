#pragma once

#include <QString>

// Every service the client talks to, with the statuses it accepts and how a rejected
// status is worded. The table in Services.cpp is the one place these rules live.
enum class Service {
    Catalog,
    Login,
    Order,
    Ticket,
    TicketSubmit,
    AdminCall,
    AdminLogin,
    ProductSync,
    CatalogSync,
    ImageSync,
    StagedUpload,
    CloudUpload,
    DownloadAddress,
    CosDownload,
    CosUpload,
    Redeem,
    HistoryDelete,
};

enum class AcceptedStatuses { Exactly200, Any2xx, Exactly201 };

bool acceptsStatus(Service service, int status);

// The failure raised for a rejected status: an HttpException worded as
// "<service>返回 HTTP <status>：<body>", or one of the exceptions to that pattern.
[[noreturn]] void throwRejectedStatus(Service service, int status, const QString& body);
