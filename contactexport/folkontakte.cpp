/*
 * Builds and runs the contact export window: a toolbar, three tab pages and a status bar. Contacts
 * of a picked folder (kontakte) are copied into the phone list table Telefonliste of a database
 * file, the table's numbers become speed dial entries in the grid gitter and the list liste, and
 * the grid is saved to or loaded from a text file in one of two formats. The constructor builds
 * the widgets, wires each button through platform::Guarded and ends by running FormCreate, which
 * reads pendrel.ini and may open the database. FormShow runs on the first non-spontaneous show and
 * FormClose on each close. Row 0 of gitter is the title row, and every loop over entries starts at
 * row 1.
 */
#include "contactexport/folkontakte.h"

#include "contactexport/dbnavigator.h"
#include "contactexport/speeddial.h"
#include "numbers/numberrules.h"
#include "platform/app/application.h"
#include "platform/app/dialogs.h"
#include "platform/core/programfolder.h"
#include "platform/core/savefile.h"
#include "platform/data/databasefile.h"
#include "platform/data/datasetmodel.h"
#include "platform/inifile/inifile.h"
#include "platform/mailclient/folderpicker.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace pendrel {

// The destructor clears this pointer only while it still points at the window being destroyed.
TFOLkontakte *FOLkontakte = nullptr;

namespace {

// Caption and pattern alternate, separated by "|".
const QString kFileFilter = QStringLiteral("CSV-Dateien|*.csv|Text-Dateien|*.txt|Alle Dateien|*.*");
// Name of the savepoint each contact runs under in olexportClick.
const QString kSavepoint = QStringLiteral("kontakt");

bool IsBlankOrControl(QChar c)
{
    // Codes 0 to 32 count: space, tab and NUL are blank, while the non-breaking space (160) is
    // not.
    return c.unicode() <= 32;
}

bool IsBlank(const QString &text)
{
    // all_of is true on an empty range, so empty text counts as blank.
    return std::all_of(text.begin(), text.end(), IsBlankOrControl);
}

// Rows of the list at least as high as the grid's. A capital with a mark
// (Ö, Ü) reaches above the font's ascent, and a row of the font's height cuts
// it at its top: the row grows by that much above and below the centred text.
class TListRowDelegate : public QStyledItemDelegate {
public:
    TListRowDelegate(int minimumHeight, QObject *parent) : QStyledItemDelegate(parent), m_minimumHeight(minimumHeight) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QFontMetrics &metrics = option.fontMetrics;
        // tightBoundingRect's top is negative above the baseline. Example: capitals reaching 14 px
        // up with an ascent of 12 give above = 2, so the row gets font height + 4.
        const int above = std::max(0, -metrics.tightBoundingRect(QStringLiteral("ÄÖÜÅ")).top() - metrics.ascent());
        const int height = std::max(m_minimumHeight, metrics.height() + 2 * above);
        // expandedTo keeps the style's own hint when that is already taller.
        return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(0, height));
    }

private:
    int m_minimumHeight;
};

// The database file: the path itself, else (SmartOpen) the file of that name
// in the program folder. Empty when none exists.
QString FindDatabaseFile(const QString &path, const QString &programFolder)
{
    const QString file = platform::ExistingDatabaseFile(path);
    if (!file.isEmpty())
        return file;
    // The fallback keeps only the file name: "/x/daten/adressbuch.mdb" is then looked for as
    // "adressbuch.mdb" in the program folder.
    return platform::ExistingDatabaseFile(platform::JoinSettingPath(programFolder, QFileInfo(path).fileName()));
}

} // namespace

TFOLkontakte::TFOLkontakte(const QString &programFolder)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
    , m_programFolder(programFolder.isEmpty() ? platform::ProgramFolder() : programFolder)
{
    setObjectName(QStringLiteral("FOLkontakte"));
    setWindowTitle(QStringLiteral("Pendrel"));

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    ToolBar1 = new QToolBar(Panel1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto button = [this](const QString &name, const QString &caption) {
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(name);
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        ToolBar1->addWidget(b);
        return b;
    };
    olconnect = button(QStringLiteral("olconnect"), QStringLiteral("Outlook öffnen"));
    olconnect->setCheckable(true);
    bt_dbopen = button(QStringLiteral("bt_dbopen"), QStringLiteral("DB öffnen"));
    // Hidden buttons leave the bar through their actions.
    QAction *tkadressenAction = nullptr;
    bt_tkadressen = button(QStringLiteral("bt_tkadressen"), QStringLiteral("TK öffnen"));
    tkadressenAction = ToolBar1->actions().constLast();
    ToolBar1->addSeparator()->setObjectName(QStringLiteral("ToolButton3"));
    olexport = button(QStringLiteral("olexport"), QStringLiteral("Outlook -> DB"));
    bt_dbexport = button(QStringLiteral("bt_dbexport"), QStringLiteral("DB ->TK"));
    QAction *dbexportAction = ToolBar1->actions().constLast();
    bt_tksave = button(QStringLiteral("bt_tksave"), QStringLiteral("TK -> Datei"));
    QAction *tksaveAction = ToolBar1->actions().constLast();
    // The actions of the three buttons that FormCreate hides when the tkanlage option is off.
    m_tkActions = {tkadressenAction, dbexportAction, tksaveAction};
    auto *panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->addWidget(ToolBar1);

    Control = new QTabWidget(this);
    Control->setObjectName(QStringLiteral("Control"));
    Control->setTabPosition(QTabWidget::South);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    Panel3 = new QWidget(TabSheet1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    DBNavigator2 = new TDBNavigator(Panel3);
    DBNavigator2->setObjectName(QStringLiteral("DBNavigator2"));
    DBGrid2 = MakeGrid(TabSheet1, QStringLiteral("DBGrid2"), &Kontakte1,
                       {"FirstName", "LastName", "Email1Address", "BusinessTelephoneNumber", "HomeTelephoneNumber",
                        "MobileTelephoneNumber", "Business2TelephoneNumber", "Home2TelephoneNumber"});
    // The navigator and the grid share Kontakte1, so its buttons act on the rows that grid shows.
    DBNavigator2->SetDataSource(&Kontakte1);

    tab_mdb = new QWidget;
    tab_mdb->setObjectName(QStringLiteral("tab_mdb"));
    Panel2 = new QWidget(tab_mdb);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    DBNavigator1 = new TDBNavigator(Panel2);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBGrid1 = MakeGrid(tab_mdb, QStringLiteral("DBGrid1"), &Telefonliste1,
                       {"Firstname", "Lastname", "BusinessTelephoneNumber", "MobileTelephoneNumber",
                        "HomeTelephoneNumber", "Business2TelephoneNumber", "Home2TelephoneNumber"});
    DBNavigator1->SetDataSource(&Telefonliste1);

    for (auto [page, panel, navigator, grid] :
         {std::tuple{TabSheet1, Panel3, DBNavigator2, DBGrid2}, std::tuple{tab_mdb, Panel2, DBNavigator1, DBGrid1}}) {
        auto *panelBox = new QHBoxLayout(panel);
        panelBox->setContentsMargins(2, 2, 2, 2);
        panelBox->addWidget(navigator);
        auto *box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        box->addWidget(panel);
        box->addWidget(grid, 1);
        // An open cell editor hands its text over before a navigator button acts.
        QTableView *view = grid;
        // view is the connection's context object, so the connection ends when the grid is
        // destroyed.
        connect(navigator, &TDBNavigator::AboutToAct, view, [view] { view->setFocus(); });
    }

    tab_tkanlage = new QWidget;
    tab_tkanlage->setObjectName(QStringLiteral("tab_tkanlage"));
    // Five rows of two columns at 18 px; row 0 is the title row.
    gitter = new QTableWidget(5, 2, tab_tkanlage);
    gitter->setObjectName(QStringLiteral("gitter"));
    gitter->horizontalHeader()->hide();
    gitter->verticalHeader()->hide();
    gitter->verticalHeader()->setDefaultSectionSize(18);
    gitter->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    gitter->setColumnWidth(0, 153);
    gitter->setColumnWidth(1, 128);
    gitter->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Every trigger starts editing, except in row 0, whose items are not editable.
    gitter->setEditTriggers(QAbstractItemView::AllEditTriggers);
    gitter->setWordWrap(false);
    ResetGitterFixedRow();
    DateiFormat = new QGroupBox(QStringLiteral("Datei-Format"), tab_tkanlage);
    DateiFormat->setObjectName(QStringLiteral("DateiFormat"));
    m_formatButtons = new QButtonGroup(this);
    auto *formatLayout = new QVBoxLayout(DateiFormat);
    int id = 0;
    for (const QString &caption : {QStringLiteral("Name; Telefonnummer"), QStringLiteral("Pos;Name;Nummer")}) {
        auto *radio = new QRadioButton(caption, DateiFormat);
        radio->setObjectName(QStringLiteral("DateiFormat%1").arg(id));
        // Id 0 is "Name; Telefonnummer" and id 1 is "Pos;Name;Nummer"; bt_tkadressenClick passes
        // id 1 to ReadSpeedDialFile as true.
        m_formatButtons->addButton(radio, id++);
        formatLayout->addWidget(radio);
    }
    // Format 1 is checked at start.
    SetDateiFormatItemIndex(1);
    liste = new QListWidget(tab_tkanlage);
    liste->setObjectName(QStringLiteral("liste"));
    // Name fields are padded to 20 characters: they line up in a fixed font.
    QFont fixed(QStringLiteral("DejaVu Sans Mono"));
    fixed.setStyleHint(QFont::TypeWriter);
    liste->setFont(fixed);
    gitter->setFont(fixed);
    liste->setUniformItemSizes(true);
    // The list rows take the grid's 18 px as their minimum, so list and grid rows line up.
    liste->setItemDelegate(new TListRowDelegate(gitter->verticalHeader()->defaultSectionSize(), liste));
    // 153 + 128 = 281 px for the two columns plus both frames and a vertical scroll bar, so both
    // columns stay fully visible when the bar appears.
    gitter->setFixedWidth(153 + 128 + 2 * gitter->frameWidth() + gitter->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    auto *right = new QVBoxLayout;
    right->addWidget(DateiFormat);
    right->addWidget(liste, 1);
    auto *tkLayout = new QHBoxLayout(tab_tkanlage);
    tkLayout->setContentsMargins(0, 0, 0, 0);
    tkLayout->addWidget(gitter);
    tkLayout->addLayout(right, 1);

    Control->addTab(TabSheet1, QStringLiteral("Outlook"));
    Control->addTab(tab_mdb, QStringLiteral("Telefonbuch"));
    Control->addTab(tab_tkanlage, QStringLiteral("TK-Anlage"));
    // The window opens on the phone book page.
    Control->setCurrentWidget(tab_mdb);

    status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("status"));
    status->setSizeGripEnabled(false);
    // Panel 0 keeps its fixed caption; SetStatus writes only panel 1.
    m_panel0 = new QLabel(QStringLiteral("Kontakt-Export"), status);
    m_panel0->setObjectName(QStringLiteral("statusPanel0"));
    m_panel0->setFixedWidth(120);
    m_panel1 = new QLabel(status);
    m_panel1->setObjectName(QStringLiteral("statusPanel1"));
    status->addWidget(m_panel0);
    status->addWidget(m_panel1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(Control, 1);
    layout->addWidget(status);

    // kontakte reads through the Outlook object; its list name is replaced when a folder is
    // picked.
    kontakte.SetOutlook(&Outlook);
    kontakte.SetListName(QStringLiteral("Kontakte"));
    Outlook.SetFolderPicker([this](const platform::TOpFolder &root) { return platform::ShowFolderPicker(this, root); });
    Telefonliste.SetTableName(QStringLiteral("Telefonliste"));
    Telefonliste.SetFieldNames({"Firstname", "Lastname", "BusinessTelephoneNumber", "MobileTelephoneNumber",
                                "HomeTelephoneNumber", "Business2TelephoneNumber", "Home2TelephoneNumber", "ID"});
    // ID is the key field and is not among the seven values that olexportClick inserts.
    Telefonliste.SetKeyField(QStringLiteral("ID"));
    Telefonliste.SetSortFields({QStringLiteral("Lastname"), QStringLiteral("Firstname")});

    connect(olconnect, &QToolButton::clicked, this, platform::Guarded([this](bool) { olconnectClick(); }));
    connect(bt_dbopen, &QToolButton::clicked, this, platform::Guarded([this](bool) { bt_dbopenClick(); }));
    connect(bt_tkadressen, &QToolButton::clicked, this, platform::Guarded([this](bool) { bt_tkadressenClick(); }));
    connect(olexport, &QToolButton::clicked, this, platform::Guarded([this](bool) { olexportClick(); }));
    connect(bt_dbexport, &QToolButton::clicked, this, platform::Guarded([this](bool) { bt_dbexportClick(); }));
    connect(bt_tksave, &QToolButton::clicked, this, platform::Guarded([this](bool) { bt_tksaveClick(); }));
    // The page has shown itself when this arrives; the handler may hide it again.
    connect(Control, &QTabWidget::currentChanged, this, platform::Guarded([this](int) { ControlChange(); }));

    resize(760, 480);
    // Fixed at 760×480, or larger if the layout needs more.
    setFixedSize(sizeHint().expandedTo(QSize(760, 480)));
    // Centred only when there is a primary screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // FormCreate runs last because it hides toolbar actions and may open the database into the
    // grids, so all of these must already exist.
    platform::RunGuarded([this] { FormCreate(); });
}

TFOLkontakte::~TFOLkontakte()
{
    if (FOLkontakte == this)
        FOLkontakte = nullptr;
}

QTableView *TFOLkontakte::MakeGrid(QWidget *parent, const QString &name, platform::TDataSource *source,
                                   const QStringList &fields)
{
    // The model is a child of the grid, so it is destroyed with the grid.
    auto *grid = new QTableView(parent);
    grid->setObjectName(name);
    auto *model = new platform::TDataSetModel(grid);
    QList<platform::TGridColumn> columns;
    for (const QString &field : fields)
        columns << platform::TGridColumn{field, QString(), 120};
    model->SetColumns(columns);
    model->SetEditable(true);
    grid->setModel(model);
    model->SetDataSource(source);
    // The selection model exists only once setModel has run, so AttachSelection must come after
    // it.
    model->AttachSelection(grid->selectionModel());
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::AnyKeyPressed);
    grid->setWordWrap(false);
    // Rows are the font's height plus 4 px.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Wide enough for the field names that title the columns.
    for (int i = 0; i < columns.size(); ++i)
        grid->setColumnWidth(i, std::max(90, grid->fontMetrics().horizontalAdvance(fields.at(i)) + 18));
    return grid;
}

int TFOLkontakte::DateiFormatItemIndex() const
{
    // checkedId is -1 while no button is checked.
    return m_formatButtons->checkedId();
}

void TFOLkontakte::SetDateiFormatItemIndex(int index)
{
    // An index without a button changes nothing.
    if (QAbstractButton *b = m_formatButtons->button(index))
        b->setChecked(true);
}

QString TFOLkontakte::StatusText(int panel) const
{
    // Any panel number other than 0 reads panel 1.
    return panel == 0 ? m_panel0->text() : m_panel1->text();
}

void TFOLkontakte::SetStatus(const QString &text, bool repaintNow)
{
    m_panel1->setText(text);
    // The immediate repaint lets the status change show during long loops such as olexportClick
    // and bt_dbexportClick, which do not return to the event loop.
    if (repaintNow && m_panel1->isVisible())
        m_panel1->repaint();
}

void TFOLkontakte::ResetGitterFixedRow()
{
    // Row 0 is the title row: not editable, drawn as fixed.
    for (int column = 0; column < gitter->columnCount(); ++column) {
        QTableWidgetItem *item = gitter->item(0, column);
        if (!item) {
            item = new QTableWidgetItem;
            gitter->setItem(0, column, item);
        }
        // Only ItemIsEnabled is set, so the title cells can be neither selected nor edited; this
        // must run again whenever row 0's items are replaced.
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(palette().button());
    }
}

void TFOLkontakte::FormCreate()
{
    {
        const platform::TIniFile ini(
            platform::JoinSettingPath(m_programFolder, QStringLiteral("pendrel.ini")));
        // The mdb entry of [Daten] (default daten\adressbuch.mdb) is resolved through
        // SettingFilePath against the program folder.
        FMdbPath = platform::SettingFilePath(
            m_programFolder,
            ini.ReadString(QStringLiteral("Daten"), QStringLiteral("mdb"), QStringLiteral("daten\\adressbuch.mdb")));
        // Any nonzero value turns the option on; a missing entry counts as 1.
        FTkAnlage = ini.ReadInteger(QStringLiteral("Optionen"), QStringLiteral("tkanlage"), 1) != 0;
        QString root = ini.ReadString(QStringLiteral("Daten"), QStringLiteral("kontakte"), QString());
        // An empty kontakte entry falls back to the "contacts" folder in the generic data
        // location.
        root = root.isEmpty()
                   ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/contacts")
                   : platform::SettingFilePath(m_programFolder, root);
        Outlook.SetRootPath(root);
    }
    if (!FTkAnlage)
        for (QAction *action : m_tkActions)
            action->setVisible(false);
    // Only the configured file opens at start; the search in the program
    // folder waits for "DB öffnen" or the folder button.
    if (!platform::ExistingDatabaseFile(FMdbPath).isEmpty())
        bt_dbopenClick();
}

void TFOLkontakte::FormShow()
{
    // Hides the phone system page's widget on the first show; ControlChange hides it again after
    // tab changes only while the option is off.
    tab_tkanlage->hide();
}

void TFOLkontakte::ControlChange()
{
    if (!FTkAnlage)
        tab_tkanlage->hide();
}

void TFOLkontakte::olconnectClick()
{
    // The button toggles: while connected, a click closes the folder instead.
    if (Outlook.Connected()) {
        CloseOutlookFolder();
    } else {
        SetStatus(QStringLiteral("Outlook-Ordner wird geöffnet"), true);
        Outlook.SetConnected(true);
        FFolder = Outlook.PickFolder();
        // A null folder means nothing was picked, so the connection is dropped and the button
        // unchecked.
        if (FFolder) {
            kontakte.Close();
            kontakte.SetListName(FFolder->Name);
            kontakte.Open();
            SetStatus(QStringLiteral("Outlook-Ordner %1 ist offen").arg(FFolder->Name), false);
            olconnect->setText(QStringLiteral("Ordner schliessen"));
            // At most 20 unreadable contacts are listed: 25 problems show 20 lines followed by
            // "…".
            if (!kontakte.Problems().isEmpty())
                platform::ShowMessage(QStringLiteral("Diese Kontakte im Ordner %1 sind nicht lesbar und werden "
                                                     "übergangen:\n%2")
                                          .arg(FFolder->Name, kontakte.Problems().mid(0, 20).join(QLatin1Char('\n'))
                                                                  + (kontakte.Problems().size() > 20
                                                                         ? QStringLiteral("\n…")
                                                                         : QString())));
        } else {
            Outlook.SetConnected(false);
            olconnect->setChecked(false);
        }
    }
    // The export button is enabled only while a folder is connected.
    olexport->setEnabled(Outlook.Connected());
    // Reopens the database after each click either way, and this can throw.
    OpenPhoneDatabase();
}

void TFOLkontakte::CloseOutlookFolder()
{
    olconnect->setText(QStringLiteral("Outlook-Ordner öffnen"));
    kontakte.Close();
    olconnect->setChecked(false);
    Outlook.SetConnected(false);
    SetStatus(QStringLiteral("Outlook-Ordner geschlossen"), false);
}

void TFOLkontakte::OpenPhoneDatabase()
{
    // Closed first, so an empty path or a missing file leaves the database closed when the
    // exception is thrown.
    Database.Close();
    if (FMdbPath.isEmpty())
        throw platform::EDatabaseError(QStringLiteral("Keine Datenbank angegeben"));
    const QString file = FindDatabaseFile(FMdbPath, m_programFolder);
    if (file.isEmpty())
        throw platform::EDatabaseError(QStringLiteral("Cannot find Database:\n") + FMdbPath);
    Database.SetConnectionString(file);
    Database.Open();
    Telefonliste.Open();
}

void TFOLkontakte::bt_dbopenClick()
{
    OpenPhoneDatabase();
}

void TFOLkontakte::olexportClick()
{
    kontakte.DisableControls();
    Telefonliste.DisableControls();
    // Re-enables both data sets on every exit, including exceptions, to match the two
    // DisableControls calls above.
    const auto enable = qScopeGuard([this] {
        kontakte.EnableControls();
        Telefonliste.EnableControls();
    });
    int Count = 0;
    int New = 0;
    const int Total = kontakte.RecordCount();
    kontakte.First();
    // One transaction for the run, a savepoint per contact: a failure undoes
    // only the contact at hand, so its old record is never lost.
    bool transaction = false;
    bool inContact = false;
    bool committing = false;
    // Runs on every exit; a successful commit clears transaction first, so the guard then does
    // nothing.
    const auto failed = qScopeGuard([&] {
        if (!transaction)
            return;
        // The failure's own message follows; ending the transaction adds no
        // news. Only what is still open is ended: a statement that fails for a
        // full disk may have rolled the whole transaction back already.
        try {
            // committing means Commit itself failed, so whatever is left of the transaction is
            // rolled back.
            if (committing) {
                if (Database.InTransaction())
                    Database.Rollback();
            } else if (Database.InTransaction()) {
                // Keep the contacts done before the failure.
                if (inContact) {
                    // inContact means the failure came between a contact's savepoint and its
                    // release: only that contact is undone, and the earlier ones are committed.
                    Database.RollbackToSavepoint(kSavepoint);
                    Database.ReleaseSavepoint(kSavepoint);
                }
                Database.Commit();
            }
        } catch (...) {
            // If ending the transaction throws too, a full rollback is the last attempt, and its
            // own failure is swallowed.
            try {
                if (Database.InTransaction())
                    Database.Rollback();
            } catch (...) {
            }
        }
        try {
            // Refreshes the table so its grid shows what the database holds; an error here would
            // otherwise replace the original failure.
            Telefonliste.Refresh();
        } catch (...) {
        }
    });
    // Without an active phone list there is no transaction, and the savepoint steps below are
    // skipped.
    if (Telefonliste.Active()) {
        Database.StartTransaction();
        transaction = true;
    }
    const QStringList numberFields{"BusinessTelephoneNumber", "MobileTelephoneNumber", "HomeTelephoneNumber",
                                   "Business2TelephoneNumber", "Home2TelephoneNumber"};
    const platform::TField first = kontakte.FieldByName(QStringLiteral("FirstName"));
    const platform::TField last = kontakte.FieldByName(QStringLiteral("LastName"));
    while (!kontakte.Eof()) {
        ++Count;
        QString joined;
        for (const QString &field : numberFields) {
            const QString value = kontakte.FieldByName(field).AsString();
            joined += value.trimmed();
        }
        // A contact whose five numbers are all blank is skipped: it still counts in Count but is
        // not inserted and does not count as new.
        if (IsBlank(joined)) {
            kontakte.Next();
            continue;
        }
        const QString firstName = first.AsString();
        const QString lastName = last.AsString();
        bool Found = false;
        if (Telefonliste.Active()) {
            const bool noFirst = IsBlank(firstName);
            const bool noLast = IsBlank(lastName);
            // A contact without any name only replaces a record without any name.
            if (noFirst && !noLast)
                Found = Telefonliste.Locate(QStringLiteral("Lastname"), {lastName}, platform::loCaseInsensitive);
            // Example: first name blank and last name "Meyer" looks up Lastname only; the lookup
            // on both names below runs in every case, and || keeps any earlier match.
            if (noLast && !noFirst)
                Found = Telefonliste.Locate(QStringLiteral("Firstname"), {firstName}, platform::loCaseInsensitive)
                        || Found;
            Found = Telefonliste.Locate(QStringLiteral("Firstname;Lastname"), {firstName, lastName},
                                        platform::loCaseInsensitive)
                    || Found;
        }
        if (transaction) {
            // The savepoint is taken before the delete, so the delete and the insert are undone
            // together.
            Database.Savepoint(kSavepoint);
            inContact = true;
        }
        // A match is deleted and its replacement inserted; without one the contact counts as new.
        if (Found)
            Telefonliste.Delete();
        else
            ++New;
        // Example: the third contact of ten, one of them new, shows "Datensatz 3 von 10
        // übertragen. (1 neu)".
        SetStatus(QStringLiteral("Datensatz %1 von %2 übertragen. (%3 neu)").arg(Count).arg(Total).arg(New), true);
        Telefonliste.InsertRecord({firstName, lastName, kontakte.FieldByName(numberFields.at(0)).AsString(),
                                   kontakte.FieldByName(numberFields.at(1)).AsString(),
                                   kontakte.FieldByName(numberFields.at(2)).AsString(),
                                   kontakte.FieldByName(numberFields.at(3)).AsString(),
                                   kontakte.FieldByName(numberFields.at(4)).AsString()});
        if (transaction) {
            Database.ReleaseSavepoint(kSavepoint);
            inContact = false;
        }
        kontakte.Next();
    }
    if (transaction) {
        // Set before Commit, so a failing commit is handled by the guard as a full rollback.
        committing = true;
        Database.Commit();
        transaction = false;
    }
}

void TFOLkontakte::bt_dbexportClick()
{
    liste->clear();
    Telefonliste.First();
    // The grid as it stood: entries of this run are not compared with each other.
    QSet<QString> present;
    for (int row = 1; row < gitter->rowCount(); ++row)
        if (const QTableWidgetItem *item = gitter->item(row, 1))
            present.insert(item->text());
    QStringList entries;
    {
        Telefonliste.DisableControls();
        // What was found so far shows also when reading the table fails.
        const auto shown = qScopeGuard([&] {
            // Sorts and shows what was collected and re-enables the table, also when reading it
            // throws.
            SortEntries(entries);
            liste->addItems(entries);
            Telefonliste.EnableControls();
        });
        const platform::TField lastName = Telefonliste.FieldByName(QStringLiteral("Lastname"));
        const platform::TField firstName = Telefonliste.FieldByName(QStringLiteral("Firstname"));
        const platform::TField business = Telefonliste.FieldByName(QStringLiteral("BusinessTelephoneNumber"));
        const platform::TField home = Telefonliste.FieldByName(QStringLiteral("HomeTelephoneNumber"));
        const platform::TField mobile = Telefonliste.FieldByName(QStringLiteral("MobileTelephoneNumber"));
        while (!Telefonliste.Eof()) {
            const QString name = RecordName(lastName.AsString(), firstName.AsString());
            // Each number goes through numbers::PbxDialNumber; an empty result adds no entry.
            const QString numbers[3] = {numbers::PbxDialNumber(business.AsString()),
                                        numbers::PbxDialNumber(home.AsString()),
                                        numbers::PbxDialNumber(mobile.AsString())};
            // Business, home and mobile numbers are tagged F, P and M in that order.
            const QChar letters[3] = {QLatin1Char('F'), QLatin1Char('P'), QLatin1Char('M')};
            SetStatus(name, true);
            // Numbers already in the grid are skipped, so running this again does not add them
            // twice.
            for (int i = 0; i < 3; ++i)
                if (!numbers[i].isEmpty() && !present.contains(numbers[i]))
                    entries << SpeedDialEntry(name, letters[i], numbers[i]);
            Telefonliste.Next();
        }
    }
    const int old = gitter->rowCount();
    if (entries.isEmpty())
        return;
    // New rows are appended after the existing ones; row 0 and older rows stay as they are.
    gitter->setRowCount(old + int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        gitter->setItem(old + i, 0, new QTableWidgetItem(EntryNameField(entries.at(i))));
        gitter->setItem(old + i, 1, new QTableWidgetItem(EntryNumber(entries.at(i))));
    }
}

void TFOLkontakte::bt_tksaveClick()
{
    const QString fileName = platform::PromptSaveFile(this, QString(), kFileFilter, QStringLiteral(".csv"));
    // A cancelled dialog returns an empty name and nothing is written.
    if (fileName.isEmpty())
        return;
    QList<TGridRow> rows;
    for (int row = 1; row < gitter->rowCount(); ++row) {
        const QTableWidgetItem *name = gitter->item(row, 0);
        const QTableWidgetItem *number = gitter->item(row, 1);
        // A missing cell is saved as an empty string.
        rows << TGridRow{name ? name->text() : QString(), number ? number->text() : QString()};
    }
    // Written whole or not at all: a full disk leaves the old file.
    QString error;
    // On failure the exception carries SaveWhole's error text.
    if (!platform::SaveWhole(fileName, SpeedDialFileBytes(rows), &error))
        throw platform::EInOutError(QStringLiteral("Datei \"%1\" kann nicht geschrieben werden. %2").arg(fileName, error));
}

void TFOLkontakte::bt_tkadressenClick()
{
    // The list is cleared even when the dialog is then cancelled.
    liste->clear();
    const QString fileName = platform::PromptOpenFile(this, kFileFilter);
    // Cancelling or picking something that is not a file leaves the grid unchanged.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::EInOutError(
            QStringLiteral("Datei \"%1\" kann nicht geöffnet werden. %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // A read error only shows in error() after readAll, so it is checked here.
    if (file.error() != QFileDevice::NoError)
        throw platform::EInOutError(
            QStringLiteral("Datei \"%1\" kann nicht gelesen werden. %2").arg(fileName, file.errorString()));
    file.close();

    const QStringList entries = ReadSpeedDialFile(bytes, DateiFormatItemIndex() == 1);
    liste->addItems(entries);
    // The grid is sized to the entries plus the title row; its title cells are replaced and then
    // flagged again by ResetGitterFixedRow.
    gitter->setRowCount(int(entries.size()) + 1);
    gitter->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Name")));
    gitter->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Nummer")));
    for (int i = 0; i < entries.size(); ++i) {
        // The grid gets the trimmed name, while the list keeps the padded entry.
        gitter->setItem(i + 1, 0, new QTableWidgetItem(EntryNameField(entries.at(i)).trimmed()));
        gitter->setItem(i + 1, 1, new QTableWidgetItem(EntryNumber(entries.at(i))));
    }
    ResetGitterFixedRow();
    SetStatus(QStringLiteral("%1 Einträge").arg(entries.size()), false);
}

void TFOLkontakte::FormClose()
{
    CloseOutlookFolder();
}

void TFOLkontakte::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_shown limits FormShow to the first show that the program itself triggers.
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        platform::RunGuarded([this] { FormShow(); });
    }
}

void TFOLkontakte::closeEvent(QCloseEvent *event)
{
    platform::RunGuarded([this] { FormClose(); });
    // The window always closes, whatever happened in FormClose.
    event->accept();
}

} // namespace pendrel
