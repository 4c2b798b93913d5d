#pragma once

#include <QByteArray>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

// A part of a page drawn from one piece of data and redrawn only when that data changed:
// the key names the data, so notifications that change nothing here (a download's progress)
// leave the widgets, their focus and their state alone.
class KeyedSection : public QWidget {
  public:
    explicit KeyedSection(QWidget* parent = nullptr);
    // Empties the section and calls build when key differs from the last one drawn.
    void draw(const QByteArray& key, const std::function<void(QVBoxLayout* column)>& build);

  private:
    QVBoxLayout* _column;
    QByteArray _key;
    bool _built = false;
};
