#pragma once

#include <QObject>

// Texts on screen come from users and the gateway (ticket subjects and replies, names, custom
// texts, update notes, failure messages), so no label and no tooltip of this program reads its
// text as rich text: a ticket that begins with <b> or holds <img src=...> shows those characters.
// The guard watches the whole application: every label is set to plain text when it is
// polished, before it is first shown, and every tooltip is shown as the characters it holds.
class PlainTextGuard : public QObject {
  public:
    // Installs the guard on the running application, once.
    static void install();

    // The tooltip markup that shows text exactly as it stands, line breaks included.
    static QString plainToolTip(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};
