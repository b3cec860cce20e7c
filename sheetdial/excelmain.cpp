/*
 * Builds the spreadsheet window, reads three cells of an open workbook into result edits and
 * passes the third to the dialer window. The constructor lays out the widgets, binds the handlers
 * and connects to the spreadsheet application. Showing the window restores the row and column
 * selectors and the last workbook from the settings file. Closing it disconnects the worksheet,
 * the workbook and the application before writing these settings back. Opening a workbook connects
 * WkBk to it and WS to its first worksheet, then reads the cells; each selector step and the
 * refresh button read them again through WS.
 */
#include "sheetdial/excelmain.h"

#include "dialer/icons.h"
#include "platform/app/application.h"
#include "platform/app/bind.h"
#include "platform/app/dialogs.h"
#include "platform/app/windowplace.h"
#include "platform/core/programfolder.h"
#include "platform/inifile/inifile.h"
#include "sheetdial/fquorvimain.h"
#include "sheetdial/updown.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace calvexa {

TexcelMain *excelMain = nullptr;

using platform::Bind;
using namespace platform::spreadsheet;

// Windows' file dialogs match "*.xls" against the long extension ".xlsx" as
// well; here both are named.
const QString TexcelMain::OpenFilter = QStringLiteral("Excel - Dateien|*.xls;*.xlsx");
const QString TexcelMain::OpenDefaultExt = QStringLiteral(".xls");

namespace {

// The user's locale as a Windows locale id, for the automation calls.
int UserDefaultLcid()
{
    // A default-constructed QLocale is the application's default locale, which is the system
    // locale unless the program sets another.
    const QLocale locale;
    struct Entry {
        QLocale::Language language;
        QLocale::Territory territory;
        int lcid;
    };
    // Only these five language and territory pairs are mapped. Any other locale, including German
    // in another territory, falls through to the user default below.
    static const Entry table[] = {
        {QLocale::German, QLocale::Germany, 0x0407},       {QLocale::German, QLocale::Switzerland, 0x0807},
        {QLocale::German, QLocale::Austria, 0x0C07},       {QLocale::English, QLocale::UnitedStates, 0x0409},
        {QLocale::English, QLocale::UnitedKingdom, 0x0809},
    };
    // Language and territory must both match; English in Canada, for example, matches neither
    // English entry.
    for (const Entry &entry : table)
        if (entry.language == locale.language() && entry.territory == locale.territory())
            return entry.lcid;
    return 0x0400; // LOCALE_USER_DEFAULT
}

} // namespace

QString SettingsFileBesideProgram()
{
    const QFileInfo program(platform::ProgramFilePath());
    const QString name = program.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension is replaced: calvexa.exe gives calvexa.ini and a.b.exe gives
    // a.b.ini. A name whose only dot is its first character fails dot > 0, so .calvexa gives
    // .calvexa.ini.
    return program.absolutePath() + QLatin1Char('/') + (dot > 0 ? name.left(dot) : name) + QStringLiteral(".ini");
}

// These flags give a title bar with a system menu and a close button only, and a fixed-size frame
// on Windows.
TexcelMain::TexcelMain(const QString &settingsFile, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , ExcelApplication1(new TExcelApplication(this))
    , m_settingsFile(settingsFile)
{
    setObjectName("excelMain");
    setWindowTitle(QStringLiteral("Telefonieren aus Excel"));
    ExcelApplication1->setObjectName("ExcelApplication1");
    ExcelApplication1->SetAutoQuit(true);
    // BuildWindow creates every widget that BindHandlers connects to, so the two must run in this
    // order and before Connect.
    BuildWindow();
    BindHandlers();
    // Connected while the components are loaded: a failure ends the creation.
    ExcelApplication1->Connect();
    // FormCreate does nothing; the settings are read at the first show instead.
    FormCreate(this);
}

TexcelMain::~TexcelMain() = default;

void TexcelMain::BuildWindow()
{
    // Every widget made by these helpers is a child of the window, so Qt deletes it with the
    // window.
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(name);
        return e;
    };
    // Each selector is an edit with a TUpDown that runs from 1 to max. SetAssociate writes the
    // start position, 1, into the edit.
    auto selector = [this, &edit](const char *editName, const char *upDownName, int max, QLineEdit *&e, TUpDown *&u) {
        e = edit(editName);
        e->setFixedWidth(56);
        u = new TUpDown(1, max, this);
        u->setObjectName(upDownName);
        u->SetAssociate(e);
    };
    auto button = [this](const char *name, const QString &caption, const QIcon &icon) {
        auto *b = new QPushButton(icon, caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };

    // Creation order is the tab order: the selectors with their results, then the buttons.
    Label1 = label("Label1", QStringLiteral("Zeile"));
    // The row selector allows 1 to 1000; the column selectors below allow up to 32000.
    selector("Edit2", "zeile", 1000, Edit2, zeile);
    inhalt = new QToolButton(this);
    inhalt->setObjectName("inhalt");
    inhalt->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    inhalt->setToolTip(QStringLiteral("Zellen neu lesen"));
    // NoFocus keeps the refresh button out of the tab order.
    inhalt->setFocusPolicy(Qt::NoFocus);
    inhalt->setAutoRaise(true);
    Label2 = label("Label2", QStringLiteral("Spalte"));
    selector("Edit1", "spalte1", 32000, Edit1, spalte1);
    Ergebnis1 = edit("Ergebnis1");
    Label3 = label("Label3", QStringLiteral("Spalte"));
    selector("Edit3", "spalte2", 32000, Edit3, spalte2);
    Ergebnis2 = edit("Ergebnis2");
    Label4 = label("Label4", QStringLiteral("Spalte"));
    selector("Edit5", "spalte3", 32000, Edit5, spalte3);
    Ergebnis3 = edit("Ergebnis3");
    calling = button("calling", QStringLiteral("Anrufen"), dialer::TrayIcon());
    oeffnen = button("oeffnen", QString::fromUtf8("Datei öffnen"), style()->standardIcon(QStyle::SP_DialogOpenButton));
    CloseBtn = button("CloseBtn", QString::fromUtf8("S&chließen"), style()->standardIcon(QStyle::SP_DialogCloseButton));
    for (QLineEdit *result : {Ergebnis1, Ergebnis2, Ergebnis3})
        result->setMinimumWidth(220);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    // Each row puts its label in column 0, its edit and arrows in column 1 and its result in
    // column 2. The row selector has no result, so column 2 of row 0 takes the refresh button
    // instead.
    const struct {
        QLabel *label;
        QLineEdit *edit;
        TUpDown *upDown;
        QWidget *result;
    } rows[] = {{Label1, Edit2, zeile, nullptr},
                {Label2, Edit1, spalte1, Ergebnis1},
                {Label3, Edit3, spalte2, Ergebnis2},
                {Label4, Edit5, spalte3, Ergebnis3}};
    int r = 0;
    for (const auto &row : rows) {
        grid->addWidget(row.label, r, 0);
        auto *pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(row.edit);
        pair->addWidget(row.upDown);
        grid->addLayout(pair, r, 1);
        if (row.result)
            grid->addWidget(row.result, r, 2);
        ++r;
    }
    grid->addWidget(inhalt, 0, 2, Qt::AlignLeft);
    // The call button sits beside the third result, the cell it dials.
    grid->addWidget(calling, 3, 3);
    grid->setColumnStretch(2, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(oeffnen);
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);

    auto *body = new QVBoxLayout(this);
    body->setContentsMargins(10, 10, 10, 10);
    body->setSpacing(12);
    body->addLayout(grid);
    body->addLayout(buttons);
    // SetFixedSize pins the window to the layout's size hint, so it cannot be resized.
    body->setSizeConstraint(QLayout::SetFixedSize);
}

void TexcelMain::BindHandlers()
{
    Bind(this, oeffnen, &QPushButton::clicked, &TexcelMain::oeffnenClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QWidget::close);
    Bind(this, inhalt, &QToolButton::clicked, &TexcelMain::inhaltClick);
    Bind(this, calling, &QPushButton::clicked, &TexcelMain::callingClick);
    // All four selectors share one handler, which rereads all three cells whichever selector
    // changed.
    for (TUpDown *upDown : {zeile, spalte1, spalte2, spalte3})
        Bind(this, upDown, &TUpDown::Click, &TexcelMain::zeileClick);
    Bind(this, ExcelApplication1, &TExcelApplication::WorkbookBeforeClose,
         &TexcelMain::ExcelApplication1WorkbookBeforeClose);
}

void TexcelMain::setVisible(bool visible)
{
    // Centred on the screen each time it is shown; its place is never stored.
    if (visible && !isVisible()) {
        // The layout is activated first so that the frame being centred already has its final
        // fixed size.
        ensurePolished();
        layout()->activate();
        // Without a primary screen the window shows wherever Qt places it.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            platform::CentreFrame(this, screen->availableGeometry());
    }
    QWidget::setVisible(visible);
}

void TexcelMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for example on restoring from minimised. Only
    // shows asked for by the program run FormShow, so a restore does not reload the settings or
    // the workbook.
    if (!event->spontaneous())
        platform::RunGuarded([this] { FormShow(this); });
}

void TexcelMain::closeEvent(QCloseEvent *event)
{
    platform::RunGuarded([this] { FormClose(this); });
    event->accept();
    // The program ends with this window, also while the dialer window shows.
    // The other windows are not closed on the way (quit() would close them):
    // the dialer window's place and line of this run are not stored.
    QCoreApplication::exit(0);
}

// ---------------------------------------------------------------- handlers

void TexcelMain::FormCreate(QObject *)
{
}

void TexcelMain::FormShow(QObject *)
{
    const platform::TIniFile ini(m_settingsFile);
    // A missing key gives position 1, and SetPosition clamps stored values: zeile=5000 shows as
    // 1000.
    zeile->SetPosition(ini.ReadInteger("Position", "zeile", 1));
    spalte1->SetPosition(ini.ReadInteger("Position", "spalte1", 1));
    spalte2->SetPosition(ini.ReadInteger("Position", "spalte2", 1));
    spalte3->SetPosition(ini.ReadInteger("Position", "spalte3", 1));
    const QString last = ini.ReadString("Datei", "zuletzt", QStringLiteral("*"));
    // A missing key reads as "*", and then the file dialog is shown instead of opening a workbook.
    if (last != QLatin1String("*"))
        OpenWorkbook(last, WorkbookPath(last));
    else
        oeffnenClick(this);
}

void TexcelMain::FormClose(QObject *)
{
    // The connections are closed from the worksheet out to the application.
    WS.Disconnect();
    WkBk.Disconnect();
    ExcelApplication1->Disconnect();
    platform::TIniFile ini(m_settingsFile);
    ini.WriteInteger("Position", "zeile", zeile->Position());
    ini.WriteInteger("Position", "spalte1", spalte1->Position());
    ini.WriteInteger("Position", "spalte2", spalte2->Position());
    ini.WriteInteger("Position", "spalte3", spalte3->Position());
    // The name is stored as it was read or chosen, not the resolved path, so a relative name stays
    // relative.
    ini.WriteString("Datei", "zuletzt", m_lastFile);
}

void TexcelMain::oeffnenClick(QObject *)
{
    const QString fileName = platform::PromptOpenFile(this, OpenFilter, OpenDefaultExt);
    // On an empty name nothing is opened and the current workbook stays.
    if (!fileName.isEmpty())
        OpenWorkbook(fileName, fileName);
}

void TexcelMain::OpenWorkbook(const QString &FileName, const QString &path)
{
    // Kept before anything can fail: a workbook that does not open is tried
    // again at the next start.
    m_lastFile = FileName;
    // The locale id is looked up again at each open and kept for the call in
    // ExcelApplication1WorkbookBeforeClose.
    m_lcid = UserDefaultLcid();
    // The application itself stays hidden; only this window shows the cells.
    ExcelApplication1->SetVisible(m_lcid, false);
    WkBk.ConnectTo(ExcelApplication1->OpenWorkbook(path, m_lcid));
    // Only the workbook's first worksheet is read.
    WS.ConnectTo(WkBk.Worksheets(1));
    WS.Activate();
    inhaltClick(this);
}

QString TexcelMain::WorkbookPath(const QString &FileName) const
{
    // A name written on Windows (daten\kontakte.xlsx) counts from the
    // program folder, where the settings file is.
    return platform::SettingFilePath(QFileInfo(m_settingsFile).absolutePath(), FileName);
}

// Each result takes the cell at the selected row and its column. With row 3 and columns 1, 2 and
// 5, it reads cells (3,1), (3,2) and (3,5). Position also rewrites an edit whose typed text was
// out of range.
void TexcelMain::inhaltClick(QObject *)
{
    const std::pair<TUpDown *, QLineEdit *> pairs[] = {{spalte1, Ergebnis1}, {spalte2, Ergebnis2}, {spalte3, Ergebnis3}};
    // A failing cell ends the reading; the edits filled before keep their text.
    for (const auto &[column, result] : pairs)
        result->setText(WS.CellText(zeile->Position(), column->Position()));
}

void TexcelMain::zeileClick(QObject *Sender)
{
    // Step has already set the new position before it emits Click, so the cells read here are
    // those of the new row or column.
    inhaltClick(Sender);
}

void TexcelMain::callingClick(QObject *Sender)
{
    TFQuorvimain *form = FQuorvimain;
    // The number is the third result's text as shown; the sheet is not read again.
    form->CopyAndInsertNumber(Ergebnis3->text(), Sender);
    // Shown and in front, also out of minimised, as the tray brings a window back.
    dialer::RestoreWindow(form);
    // The dial runs only after the window is restored and the number has been inserted.
    form->dialbuttonClick(Sender);
}

void TexcelMain::ExcelApplication1WorkbookBeforeClose(const WorkbookRef &, bool &)
{
    // With alerts off, the application closes the workbook without asking. Cancel is left
    // untouched, so the close goes ahead.
    ExcelApplication1->SetDisplayAlerts(m_lcid, false);
}

} // namespace calvexa
