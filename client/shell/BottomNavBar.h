#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

// The bottom navigation bar of the narrow layout: four destinations, one highlighted.
// The bar draws and takes clicks; each destination is also a button of its own for the
// keyboard (Tab, the arrow keys, Space or Enter) and assistive tools, drawing its focus ring.
class BottomNavBar : public QWidget {
  public:
    struct Destination {
        QString icon;
        QString label;
    };

    BottomNavBar(QList<Destination> destinations, std::function<void(int)> onChosen,
                 QWidget* parent = nullptr);

    void setHighlighted(int index);
    int highlighted() const { return _highlighted; }
    QSize sizeHint() const override { return {400, 72}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    QList<Destination> _destinations;
    std::function<void(int)> _onChosen;
    int _highlighted = 0;
    QList<class BottomNavItem*> _items;
};
