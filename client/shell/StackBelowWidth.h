#pragma once

class QBoxLayout;
class QWidget;

// Lays the row's items side by side while the widget is at least `threshold` logical pixels
// wide (by default: as wide as the items want side by side) and one under another below that,
// so a row of a narrow window never runs off its edge. The widget may then be given less than
// the side-by-side width.
void stackBelowWidth(QWidget* widget, QBoxLayout* row, int threshold = 0);
