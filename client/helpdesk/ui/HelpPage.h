#pragma once

#include "core/OrderedJson.h"
#include "shell/Page.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

class ImageChoice;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The help page: three self-help tips, the ticket form with an optional screenshot, and
// the user's own tickets, each opening into its conversation or deleted after a question.
// The form's input lives while the page is shown; leaving the page discards it.
class HelpPage : public ScrollingPage {
  public:
    explicit HelpPage(PelkoAppState& app);
    void refresh() override;

    // --- State while shown -------------------------------------------------------------
    QLineEdit* const subjectController;
    QPlainTextEdit* const detailController;
    // The chosen screenshot file, or none.
    std::optional<QString> screenshot() const;
    ImageChoice* screenshotChoice() const { return _screenshot; }

    // --- Operations --------------------------------------------------------------------
    QCoro::Task<> _submit();
    QCoro::Task<> _viewTicket(Json ticket);
    QWidget* _message(const Json& message);
    QCoro::Task<> _deleteTicket(QString ticketId);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* buildForm();
    QWidget* buildTicketHeader();
    void showTickets();
    void discardInput();
    // True while the page has stayed shown since the visit began.
    bool stillShown(int visit) const { return visit == _visit && isVisible(); }

    ImageChoice* _screenshot;
    QLabel* _title;
    QWidget* _ticketTitle;
    QLabel* _description;
    QPushButton* _submitButton;
    QWidget* _tickets;
    QList<Json> _drawnTickets;
    int _visit = 0;
};
