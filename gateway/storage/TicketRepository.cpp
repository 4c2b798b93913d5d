/*
 * Stores tickets with their messages and limits how many an account may submit. A submission
 * writes the ticket, its first message and an entry in ticket_submissions, which the daily limit
 * counts. A reply adds a message and marks the ticket answered, which frees its place under the
 * open limit and removes it from openCount(). Both listings go through load(), which joins tickets
 * and messages in memory.
 */
#include "storage/TicketRepository.h"

#include "core/Clock.h"
#include "storage/Database.h"

#include <map>

TicketRepository::Submitted TicketRepository::submit(std::int64_t accountId, const std::string& subject,
                                                     const std::string& detail, const QByteArray& image) {
    const std::int64_t now = Clock::nowMs();
    return _db.transaction([&] {
        // Submissions of one account are counted one at a time.
        _db.query(std::string("SELECT id FROM accounts WHERE id = ?") + _db.forUpdate(), {accountId});
        // Counted after the account's row is locked; otherwise two submissions at once could both
        // see the last free place. The daily count reads ticket_submissions rather than tickets,
        // so deleting a ticket does not win back a submission.
        const auto counts =
            _db.queryOne("SELECT (SELECT COUNT(*) FROM tickets WHERE account_id = ? AND state <> ?), "
                         "(SELECT COUNT(*) FROM ticket_submissions WHERE account_id = ? AND created_at > ?)",
                         {accountId, answeredState, accountId, now - Clock::dayMs});
        // Reaching a limit refuses the next ticket. Both refusals return before anything is
        // written, with 0 in place of an id, and the open limit is reported first when both are
        // reached.
        if (counts->integer(0) >= mostOpenTickets) return Submitted{Submission::TooManyOpen, 0};
        if (counts->integer(1) >= mostTicketsPerDay) return Submitted{Submission::TooFrequent, 0};
        // Removes just what the count above leaves out: it takes entries later than a day ago,
        // this deletes the rest of the account's.
        _db.execute("DELETE FROM ticket_submissions WHERE account_id = ? AND created_at <= ?",
                    {accountId, now - Clock::dayMs});
        _db.execute("INSERT INTO ticket_submissions (account_id, created_at) VALUES (?, ?)",
                    {accountId, now});
        const std::int64_t id =
            _db.queryOne("INSERT INTO tickets (account_id, subject, detail, state, created_at, updated_at) "
                         "VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
                         {accountId, subject, detail, openState, now, now})
                ->integer(0);
        // The detail is stored twice, on the ticket and as its first message, so the conversation
        // reads complete from the messages. An empty image is stored as NULL.
        _db.execute("INSERT INTO ticket_messages (ticket_id, author_type, body, image, created_at) "
                    "VALUES (?, 'user', ?, ?, ?)",
                    {id, detail, image.isEmpty() ? SqlValue(nullptr) : SqlValue(image), now});
        return Submitted{Submission::Created, id};
    });
}

// where is pasted into both queries, so it must be fixed text using the aliases t and a, with
// values passed through params.
std::vector<TicketRecord> TicketRepository::load(const std::string& where,
                                                 const std::vector<SqlValue>& params) {
    std::vector<TicketRecord> tickets;
    std::map<std::int64_t, std::size_t> positions;
    for (const Row& row : _db.query("SELECT t.id, a.username, t.subject, t.detail, t.state, t.created_at "
                                    "FROM tickets t JOIN accounts a ON a.id = t.account_id " +
                                        where + " ORDER BY t.created_at DESC, t.id DESC",
                                    params)) {
        // Set before the push, when the size is the index the ticket is about to get: the first
        // gets 0, the second 1.
        positions[row.integer(0)] = tickets.size();
        tickets.push_back(
            {row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4), row.integer(5), {}});
    }
    // accounts is joined for the filter's sake, as no column of it is read here. Ordering by id
    // lists messages in ascending id order under each ticket, while the tickets themselves come
    // newest first.
    for (const Row& row : _db.query("SELECT m.ticket_id, m.author_type, m.body, m.image, m.created_at "
                                    "FROM ticket_messages m JOIN tickets t ON t.id = m.ticket_id "
                                    "JOIN accounts a ON a.id = t.account_id " +
                                        where + " ORDER BY m.id",
                                    params)) {
        // A ticket written between the two queries has messages here but no position. find() skips
        // them; positions[...] would insert 0 and attach them to the first ticket.
        const auto found = positions.find(row.integer(0));
        if (found != positions.end())
            tickets[found->second].messages.push_back(
                {row.text(1), row.text(2), row.bytes(3), row.integer(4)});
    }
    return tickets;
}

std::vector<TicketRecord> TicketRepository::ofAccount(std::int64_t accountId) {
    return load("WHERE t.account_id = ?", {accountId});
}

std::vector<TicketRecord> TicketRepository::all() {
    return load("", {});
}

bool TicketRepository::deleteOwn(std::int64_t accountId, std::int64_t ticketId) {
    // The account is part of the condition, so another account's ticket answers false just like
    // one that does not exist.
    return _db.execute("DELETE FROM tickets WHERE id = ? AND account_id = ?", {ticketId, accountId}) > 0;
}

bool TicketRepository::reply(std::int64_t ticketId, const std::string& body, const QByteArray& image) {
    const std::int64_t now = Clock::nowMs();
    return _db.transaction([&] {
        // The update doubles as the check that the ticket exists: no row changed means no message
        // is written.
        if (_db.execute("UPDATE tickets SET state = ?, updated_at = ? WHERE id = ?",
                        {answeredState, now, ticketId}) == 0)
            return false;
        _db.execute("INSERT INTO ticket_messages (ticket_id, author_type, body, image, created_at) "
                    "VALUES (?, 'admin', ?, ?, ?)",
                    {ticketId, body, image.isEmpty() ? SqlValue(nullptr) : SqlValue(image), now});
        return true;
    });
}

bool TicketRepository::remove(std::int64_t ticketId) {
    // Takes no account, unlike deleteOwn, so checking who may call it is up to the caller.
    return _db.execute("DELETE FROM tickets WHERE id = ?", {ticketId}) > 0;
}

std::int64_t TicketRepository::openCount() {
    // Open means any state but answered, the same test submit() uses for its limit.
    return _db.queryOne("SELECT COUNT(*) FROM tickets WHERE state <> ?", {answeredState})->integer(0);
}
