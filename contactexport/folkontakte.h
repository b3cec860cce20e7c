/*
 * Declares the main window, which owns its data components by value and its widgets by pointer,
 * with one public handler per toolbar button and form event. The contacts dataset feeds Kontakte1,
 * and the SQLite connection backs the Telefonliste table, which feeds Telefonliste1. Each data
 * source takes the address of a member declared above it. Private state is exposed read-only
 * through MdbPath and TkAnlage, and a global pointer gives other code the window that main
 * creates.
 */
#pragma once

#include "platform/data/query.h"
#include "platform/data/table.h"
#include "platform/mailclient/outlook.h"

#include <QWidget>
#include <optional>

// Forward declarations are enough because the header holds these types only as pointers.
class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QListWidget;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTableWidget;
class QToolBar;
class QToolButton;

namespace platform {
class TDataSetModel;
}

namespace pendrel {

class TDBNavigator;

// Pendrel's window: a mail-client contacts folder into the private contact
// table, the table into the PBX speed-dial grid, the grid to and from a PBX
// speed-dial file.
class TFOLkontakte : public QWidget {
    Q_OBJECT
public:
    // The folder of "pendrel.ini" (the program folder, unless a test gives one).
    explicit TFOLkontakte(const QString &programFolder = QString());
    ~TFOLkontakte() override;

    // Components without a view.
    platform::TOpOutlook Outlook;
    platform::TOpContactsDataSet kontakte{QStringLiteral("kontakte")};
    // Members are initialised in declaration order, so kontakte is already constructed when its
    // address is passed here; declaring this above kontakte would hand over a pointer to an
    // unconstructed object.
    platform::TDataSource Kontakte1{&kontakte};
    platform::TConnection Database{QStringLiteral("Database"), platform::TConnection::Driver::SQLite};
    // Depends on Database being declared first, for the same initialisation-order reason as
    // Kontakte1.
    platform::TTable Telefonliste{QStringLiteral("Telefonliste"), &Database};
    platform::TDataSource Telefonliste1{&Telefonliste};

    // Every widget pointer starts null and holds no widget until one is assigned.
    QWidget *Panel1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QToolButton *olconnect = nullptr;
    QToolButton *bt_dbopen = nullptr;
    QToolButton *bt_tkadressen = nullptr;
    QToolButton *olexport = nullptr;
    QToolButton *bt_dbexport = nullptr;
    QToolButton *bt_tksave = nullptr;
    QTabWidget *Control = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *Panel3 = nullptr;
    TDBNavigator *DBNavigator2 = nullptr;
    QTableView *DBGrid2 = nullptr;
    QWidget *tab_mdb = nullptr;
    QWidget *Panel2 = nullptr;
    TDBNavigator *DBNavigator1 = nullptr;
    QTableView *DBGrid1 = nullptr;
    QWidget *tab_tkanlage = nullptr;
    QTableWidget *gitter = nullptr;
    QGroupBox *DateiFormat = nullptr;
    QListWidget *liste = nullptr;
    QStatusBar *status = nullptr;

    // Index of the selected item of DateiFormat.
    int DateiFormatItemIndex() const;
    void SetDateiFormatItemIndex(int index);
    // Status panel texts.
    QString StatusText(int panel) const;

    const QString &MdbPath() const { return FMdbPath; }
    bool TkAnlage() const { return FTkAnlage; }

    void FormCreate();
    void FormShow();
    void FormClose();
    void ControlChange();
    void olconnectClick();
    void bt_dbopenClick();
    void olexportClick();
    void bt_dbexportClick();
    void bt_tksaveClick();
    void bt_tkadressenClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CloseOutlookFolder();
    void OpenPhoneDatabase();
    void SetStatus(const QString &text, bool repaintNow);
    void ResetGitterFixedRow();
    QTableView *MakeGrid(QWidget *parent, const QString &name, platform::TDataSource *source,
                         const QStringList &fields);

    QString m_programFolder;
    // Empty while no folder is held.
    std::optional<platform::TOpFolder> FFolder;
    QString FMdbPath;
    bool FTkAnlage = true;
    QLabel *m_panel0 = nullptr;
    QLabel *m_panel1 = nullptr;
    QButtonGroup *m_formatButtons = nullptr;
    bool m_shown = false;
    QList<QAction *> m_tkActions;
};

// main assigns the window it creates here and deletes that window once the event loop returns.
extern TFOLkontakte *FOLkontakte;

} // namespace pendrel
