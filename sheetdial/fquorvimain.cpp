#include "sheetdial/fquorvimain.h"

#include <QComboBox>
#include <QMenu>

namespace calvexa {

TFQuorvimain *FQuorvimain = nullptr;

dialer::TDialerBuild TFQuorvimain::CalvexaBuild()
{
    dialer::TDialerBuild build;
    build.SavedPlace = true;
    build.NrOption = true;
    build.PhoneBook = true;
    build.CrmPhoneBook = true;
    return build;
}

TFQuorvimain::TFQuorvimain(const dialer::TDialerBuild &build, QWidget *parent)
    : quorvi::TFQuorvimain(build, parent)
{
}

void TFQuorvimain::LendNumberBoxMenu(QMenu *menu)
{
    EndMenuLoan();
    if (!menu)
        return;
    m_numberBoxMenu = menu;
    // The box's edit hands right clicks on to the box (which otherwise shows
    // the edit's standard menu); the menu pops up where it was asked for.
    Nummer->setContextMenuPolicy(Qt::CustomContextMenu);
    m_loan << connect(Nummer, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (m_numberBoxMenu)
            m_numberBoxMenu->popup(Nummer->mapToGlobal(pos));
    });
    m_loan << connect(menu, &QObject::destroyed, this, [this] { EndMenuLoan(); });
}

void TFQuorvimain::EndMenuLoan()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_loan))
        disconnect(connection);
    m_loan.clear();
    m_numberBoxMenu = nullptr;
    Nummer->setContextMenuPolicy(Qt::DefaultContextMenu);
}

} // namespace calvexa
