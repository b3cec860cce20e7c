#pragma once

#include "dialer/fquorvimain.h"

#include <QPointer>

#include <QMenu>

namespace calvexa {

// Calvexa's dialer window: Quorvi's window without the single-instance check,
// the function entries and the lone number, with the phone book on the CRM
// contacts. It stands behind the spreadsheet window, which is the main form:
// closing it only hides it, and a dial from the spreadsheet window shows it.
class TFQuorvimain : public quorvi::TFQuorvimain {
    Q_OBJECT
public:
    static dialer::TDialerBuild CalvexaBuild();

    explicit TFQuorvimain(const dialer::TDialerBuild &build = CalvexaBuild(), QWidget *parent = nullptr);

    // The number box shows the menu as its own while the menu exists.
    void LendNumberBoxMenu(QMenu *menu) override;
    QMenu *NumberBoxMenu() const { return m_numberBoxMenu; }

private:
    void EndMenuLoan();

    QPointer<QMenu> m_numberBoxMenu;
    QList<QMetaObject::Connection> m_loan;
};

extern TFQuorvimain *FQuorvimain;

} // namespace calvexa
