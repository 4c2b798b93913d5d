#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/Database.h"

struct TicketMessage {
    std::string authorType; // "user" or "admin"
    std::string body;
    QByteArray image; // empty: none
    std::int64_t createdAtMs = 0;
};

struct TicketRecord {
    std::int64_t id = 0;
    std::string username;
    std::string subject;
    std::string detail;
    std::string state;
    std::int64_t createdAtMs = 0;
    std::vector<TicketMessage> messages;
};

// Help-desk tickets and their conversations. The user's screenshot is the first
// message of a ticket.
class TicketRepository {
  public:
    static constexpr const char* openState = "待处理";
    static constexpr const char* answeredState = "已处理";

    // What one account may have: open tickets at once, and new tickets a day.
    static constexpr int mostOpenTickets = 5;
    static constexpr int mostTicketsPerDay = 10;

    enum class Submission { Created, TooManyOpen, TooFrequent };
    struct Submitted {
        Submission outcome = Submission::Created;
        std::int64_t id = 0;
    };

    explicit TicketRepository(Database& db) : _db(db) {}

    // A new ticket, unless the account is at one of its limits. A ticket the user
    // deleted still counts for the day.
    Submitted submit(std::int64_t accountId, const std::string& subject, const std::string& detail,
                     const QByteArray& image);
    // Newest first.
    std::vector<TicketRecord> ofAccount(std::int64_t accountId);
    std::vector<TicketRecord> all();
    // Answers false when the account has no such ticket.
    bool deleteOwn(std::int64_t accountId, std::int64_t ticketId);
    // Adds an administrator's message and marks the ticket answered.
    bool reply(std::int64_t ticketId, const std::string& body, const QByteArray& image);
    bool remove(std::int64_t ticketId);
    std::int64_t openCount();

  private:
    std::vector<TicketRecord> load(const std::string& where, const std::vector<SqlValue>& params);

    Database& _db;
};
