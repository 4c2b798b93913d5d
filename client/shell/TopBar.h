#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class PelkoAppState;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class Spinner;
class Tag;

// The bar above every page: search, membership badge, update notice, the administrator's
// publish button, catalog refresh and the account button.
class TopBar : public QWidget {
public:
    TopBar(PelkoAppState& app, QWidget* parent = nullptr);
    void refresh();

    // Reloads the catalog and the account, then confirms in a snack bar.
    QCoro::Task<> _refreshCatalog();
    // Opens the download page of the newest version in the browser (web addresses only).
    void _openUpdate();

    QLineEdit* searchField() const { return _search; }
    Tag* memberBadge() const { return _badge; }
    QPushButton* updateButton() const { return _update; }
    QPushButton* publishButton() const { return _publish; }
    QPushButton* refreshButton() const { return _refresh; }
    Spinner* refreshSpinner() const { return _spinner; }
    QPushButton* accountButton() const { return _account; }

    // The bar never holds the window wide: when it gets narrow its buttons turn compact.
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void onSearchEdited(const QString& text);
    // Below this width the buttons show only their icons; their texts become tooltips.
    static constexpr int compactBelowWidth = 900;
    void setLabel(QPushButton* button, const QString& text, const QString& tooltip = QString());
    void placeSpinner();

    PelkoAppState& _app;
    QHBoxLayout* _row;
    QLineEdit* _search;
    QWidget* _badgeSlot;
    Tag* _badge = nullptr;
    QPushButton* _update;
    QPushButton* _publish;
    QPushButton* _refresh;
    Spinner* _spinner;
    QPushButton* _account;
    bool _signedInShown = false;
};
