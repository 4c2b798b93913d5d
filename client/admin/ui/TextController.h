#pragma once

#include <QPlainTextEdit>

// The editor field of one custom text: it accepts line breaks, grows from one to four lines
// and refuses typing beyond its character limit. Texts set by the program are kept whole,
// so a longer text from the gateway is never cut without the administrator seeing it.
class TextController : public QPlainTextEdit {
  public:
    static constexpr int maxLength = 600;

    explicit TextController(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void onTextChanged();
    void fitHeight();

    QString _accepted;
    bool _settingText = false;
};
