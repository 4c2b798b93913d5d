#pragma once

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

class PelkoAppState;
class Store;

// One screen. Pages are built once and kept; refresh() updates them in place from the
// Store and the shell state (text fields keep their contents, scroll positions stay).
class Page : public QWidget {
  public:
    explicit Page(PelkoAppState& app, QWidget* parent = nullptr);
    // Called when the page becomes visible and after every coalesced Store notification.
    virtual void refresh() = 0;

  protected:
    PelkoAppState& _app;
    Store& store() const;
};

// A page whose content is one scrolling column with the page margins (28, 14, 28, 36).
class ScrollingPage : public Page {
  public:
    explicit ScrollingPage(PelkoAppState& app, QWidget* parent = nullptr);

  protected:
    QVBoxLayout* column() const { return _column; }
    QScrollArea* scrollArea() const { return _scroll; }

  private:
    QScrollArea* _scroll;
    QVBoxLayout* _column;
};

// Stands in for a screen that is not built yet.
class PlaceholderPage : public ScrollingPage {
  public:
    PlaceholderPage(PelkoAppState& app, const QString& title);
    void refresh() override {}
};
