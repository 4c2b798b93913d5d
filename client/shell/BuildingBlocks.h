#pragma once

#include <QFrame>
#include <QLabel>
#include <QWidget>

// Small display components shared by every page. None holds data or reacts to input.

// The small kicker line above page titles.
class Label : public QLabel {
  public:
    explicit Label(const QString& text, QWidget* parent = nullptr);
};

// A page's kicker line (a Label) close above its title, the same on every page.
QWidget* kickerAndTitle(const QString& kicker, QLabel* title);

// A pill holding an icon and a text in one colour.
class Tag : public QFrame {
  public:
    Tag(const QString& text, const QString& icon, quint32 color, QWidget* parent = nullptr);
    QString text() const { return _text; }

  private:
    QString _text;
};

// The panel shown where a list has no rows.
class Empty : public QFrame {
  public:
    Empty(const QString& icon, const QString& title, const QString& description, QWidget* parent = nullptr);
};

// A 245-wide hint panel.
class Tip : public QFrame {
  public:
    Tip(const QString& icon, const QString& title, const QString& description, QWidget* parent = nullptr);
};

// A membership benefit row.
class Benefit : public QWidget {
  public:
    Benefit(const QString& icon, const QString& text, QWidget* parent = nullptr);
};

// A rounded panel on the panel colour.
class Panel : public QFrame {
  public:
    explicit Panel(QWidget* parent = nullptr, int radius = 20, quint32 color = 0xFF121728);
};
