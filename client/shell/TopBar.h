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
    Q_OBJECT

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
    // Whether the buttons show only their icons (narrow windows whose bar cannot hold the texts).
    bool compact() const { return _compact; }

  Q_SIGNALS:
    // The account button was pressed.
    void signInRequested();
    // The administrator's publish button was pressed.
    void publishUpdateRequested();

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    void onSearchEdited(const QString& text);
    void setLabel(QPushButton* button, const QString& text, const QString& tooltip = QString());
    // Fits the row into the bar's width: first the outer margins and the buttons' padding
    // shrink, then the account name is shortened with an ellipsis. Only on a narrow window
    // (bottom navigation) that still cannot hold the texts do the buttons drop to icons.
    void fitRow();
    // Width the row needs with the current texts, the search field at its smallest.
    int neededWidth() const;
    void setDense(bool dense);
    void placeSpinner();

    PelkoAppState& _app;
    QHBoxLayout* _row;
    QLineEdit* _search;
    QWidget* _badgeSlot;
    Tag* _badge = nullptr;
    QPushButton* _update;
    QPushButton* _publish;
    // The 6-pixel gaps after the update and publish buttons, closed while their button is hidden.
    class QSpacerItem* _afterUpdate;
    class QSpacerItem* _afterPublish;
    QPushButton* _refresh;
    Spinner* _spinner;
    QPushButton* _account;
    QString _accountText; // the account button's whole text, before any shortening
    QString _updateText;  // the same for the update button
    bool _signedInShown = false;
    bool _dense = false;
    bool _compact = false;
    bool _fitting = false;
};
