#pragma once

#include "core/OrderedJson.h"
#include "core/Records.h"
#include "shell/Page.h"

#include <QCoro/QCoroTask>
#include <optional>

class ConsoleController;
class ConsoleState;
class KeyedSection;

// Console tab 1: the fixed product code of each pack (one code per pack that any account
// may redeem once), shown, revoked, and its redemptions listed and deleted.
class CardAdminPage : public ScrollingPage {
  public:
    CardAdminPage(PelkoAppState& app, ConsoleController& console);
    void refresh() override;

    // The first fixed code of the pack in the loaded list, or nothing.
    std::optional<Json> _fixedCardFor(const QString& packId) const;
    QWidget* _fixedCardTile(const Pack& pack);
    QCoro::Task<> _showCode(QString code);
    QCoro::Task<> _revokeFixedCard(Json card);
    QCoro::Task<> _deleteFixedRedemption(QString redemptionId);

  private:
    QWidget* redemptionLine(const Json& card, const Json& redemption);

    ConsoleController& _console;
    ConsoleState& _consoleState;
    KeyedSection* _rows;
};
