#pragma once

#include "platform/data/dataset.h"

#include <QWidget>

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QTableView;
class QToolButton;

namespace platform {
class TDataSetModel;
}

namespace contacts {

// The contact search window: finds a contact of either source by the
// beginning of its full name, hands a cleaned number to the dialer, starts
// the mail program, exports a CRM contact as a vCard. Modeless; frees itself
// when it closes.
class Tfcrm : public QWidget {
    Q_OBJECT
public:
    // The source button pressed in the window's design ("privat" in Quorvi's
    // build, "CRM" in Calvexa's).
    enum class DesignButton { Privat, Crm };

    explicit Tfcrm(DesignButton pressed = DesignButton::Privat);
    ~Tfcrm() override;

    // True: the private contacts; false: the CRM contacts. Set by the creator
    // before the window is shown, changed by the source buttons.
    bool PrivateSource = false;

    // The grid's data source (Data's CRMSource or ACCsource).
    void SetDataSource(platform::TDataSource *source);
    platform::TDataSource *DataSource() const;

    QWidget *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *suche = nullptr;
    QToolButton *btc = nullptr;
    QToolButton *bta = nullptr;
    QTableView *teltab = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *alsVisitenkarteexportieren1 = nullptr;

    void FormCreate();
    void FormShow();
    void FormClose(QObject *Sender);
    void sucheChange();
    void sucheKeyDown(QObject *Sender, int Key);
    void teltabCellClick(const QModelIndex &index);
    void btcClick();
    void btaClick();
    void alsVisitenkarteexportieren1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SwitchSource(bool privateSource, const QString &caption);
    void TakeNumber(const QString &cleaned);
    void ShowPopup(const QPoint &pos);

    platform::TDataSetModel *m_model = nullptr;
    QButtonGroup *m_sourceButtons = nullptr;
};

// The contact window created last; nullptr when none is open or after any of
// them has closed.
extern Tfcrm *fcrm;

// The creation protocol of the phone-book entries: a new window into fcrm,
// its caption (when given), its source and the grid's matching data source,
// shown modeless.
Tfcrm *ShowContactWindow(bool PrivateSource, const QString &caption = QString(),
                         Tfcrm::DesignButton pressed = Tfcrm::DesignButton::Privat);

// Program start: creates Data for the program folder (or the given one) and
// reads its settings; a failure shows the error box and Data stays.
void CreateData(const QString &programFolder = QString());

} // namespace contacts
