#pragma once

#include <QString>
#include <QtGlobal>

class QMenu;
class QObject;

namespace contacts {

// What the contact search window needs of the dialer window. The dialer
// implements it and sets FQuorvimain, so the contact window never includes
// the dialer.
class IDialerWindow {
public:
    // Writes the text of the number box "Nummer"; runs no change handler.
    virtual void SetNummerText(const QString &text) = 0;
    // The number box's change handler: hands its text to the dialing address
    // and sets the dial button's state.
    virtual void NummerChange(QObject *Sender) = 0;
    // The first contact window of a run lends its popup menu to the number
    // box while it exists (the menu's destruction ends the loan). Builds of
    // the dialer that have no use for it ignore it.
    virtual void LendNumberBoxMenu(QMenu *menu) { Q_UNUSED(menu) }

protected:
    ~IDialerWindow() = default;
};

// The dialer window; nullptr until the dialer has set itself.
extern IDialerWindow *FQuorvimain;

} // namespace contacts
