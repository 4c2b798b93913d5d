#pragma once

#include <QLabel>
#include <QWidget>

// The top of a download page: the kicker label, the title and the description. Title and
// description are administrators' texts and may change while the page is shown.
class PageIntro : public QWidget {
  public:
    PageIntro(const QString& kicker, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& description);

  private:
    QLabel* _title;
    QLabel* _description;
};
