#pragma once

#include "admin/ui/PackEditor.h"
#include "core/OrderedJson.h"
#include "core/Records.h"
#include "shell/Page.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class ConsoleController;
class ConsoleState;
class TicketDeskController;
class KeyedSection;
class OverlayDialog;
class QLineEdit;
class QPushButton;

// Console tab 0: the catalog as the administrator sees it. Sources and packs are edited on
// the local catalog and sent to the gateway; the ticket desk sits at the end of the page.
class AdminResourcesPage : public ScrollingPage {
  public:
    AdminResourcesPage(PelkoAppState& app, ConsoleController& console, TicketDeskController& desk);
    void refresh() override;

    // Opens the payment provider's merchant console in the default browser.
    void _openEzpayAdmin();
    QCoro::Task<> _newSource();
    QCoro::Task<> _editSource(Source source);
    QCoro::Task<> _confirmDeleteSource(Source source);
    QCoro::Task<> _confirmDeletePack(Pack pack);
    // The publish switch: flips at once, restores the old state when the sync fails.
    QCoro::Task<> _switchPublish(Pack pack);
    // Asks the gateway for the pack's fixed product code and shows it.
    QCoro::Task<> _ensureFixedCard(Pack pack);
    QCoro::Task<> _newPack();
    QCoro::Task<> _packEditor(std::optional<Pack> existing = std::nullopt);

  private:
    QCoro::Task<> _syncCloudSource(Source source);
    QCoro::Task<> _deleteCloudSource(Source source);
    QCoro::Task<> _deleteCloudPack(Pack pack);
    // What the dialog buttons run; each dialog stays open after a failure.
    QCoro::Task<> createSource(QPointer<OverlayDialog> dialog, QString typed);
    QCoro::Task<> saveSourceName(QPointer<OverlayDialog> dialog, Source source, QString typed);
    QCoro::Task<> deleteSourceConfirmed(QPointer<OverlayDialog> dialog, Source source);
    QCoro::Task<> deletePackConfirmed(QPointer<OverlayDialog> dialog, Pack pack);

    OverlayDialog* sourceNameDialog(const QString& title, const QString& confirmLabel, const QString& name,
                                    QLineEdit** field, QPushButton** confirm);
    OverlayDialog* deletionDialog(const QString& title, const QString& message, const QString& confirmLabel,
                                  QPushButton** confirm);
    QWidget* packRow(const Pack& pack);
    QWidget* ticketRow(const Json& ticket);
    void showMetrics();
    // The open tickets that exist, as the "待处理工单" figure shows them.
    QString openTicketCount() const;
    void showSources();
    void showPacks();
    void showTickets();

    ConsoleController& _console;
    ConsoleState& _consoleState;
    TicketDeskController& _desk;
    PackEditor _editor;
    QPushButton* _paymentConsole;
    KeyedSection* _metrics;
    KeyedSection* _sources;
    KeyedSection* _packs;
    KeyedSection* _tickets;
};
