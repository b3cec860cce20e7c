/*
 * Provides the in-process spreadsheet application behind the automation wrappers. Instance is
 * shared by every connected TExcelApplication through a shared_ptr and is found again through a
 * weak_ptr, so it lives as long as some wrapper holds it. OpenWorkbook loads a whole file into a
 * Workbook that the Instance lists and that callers hold. Quit, or destroying the Instance, marks
 * each listed workbook closed, after which CheckOpen makes the workbook and worksheet wrappers
 * raise. Connect must come before the property calls and OpenWorkbook, since they all pass through
 * Running.
 */
#include "platform/spreadsheet/excel.h"

#include "platform/spreadsheet/workbookfile.h"

#include <QFileInfo>
#include <QList>
#include <QPointer>

namespace platform::spreadsheet {

namespace detail {

class Workbook {
public:
    explicit Workbook(WorkbookData data) : data(std::move(data)) {}

    void CheckOpen() const
    {
        if (closed)
            throw ESpreadsheetError(
                QStringLiteral("Die Arbeitsmappe „%1“ ist nicht mehr geöffnet: die Tabellenkalkulation wurde beendet.")
                    .arg(data.fileName));
    }

    // The data stays alive as long as any WorkbookRef or Worksheet holds this object, even after
    // closing.
    WorkbookData data;
    QString key; // the file, for telling a second open of it
    bool closed = false;
    // This is an index into data.sheets, which counts chart sheets too; -1 until Activate sets it.
    int activeSheet = -1;
};

class Worksheet {
public:
    // index points into data.sheets, which holds every sheet kind, not only into the worksheets.
    Worksheet(WorkbookRef workbook, int index) : workbook(std::move(workbook)), index(index) {}
    const SheetData &Sheet() const { return workbook->data.sheets.at(index); }

    WorkbookRef workbook;
    int index;
};

// The running spreadsheet application of this process.
class Instance {
public:
    // Runs when the last wrapper holding the instance lets it go. Workbooks still held elsewhere
    // are then marked closed, just as Quit would close them.
    ~Instance()
    {
        for (const WorkbookRef &workbook : std::as_const(workbooks))
            workbook->closed = true;
    }

    // s_running is weak, so a Connect after every wrapper has let go starts a new instance with no
    // workbooks.
    static std::shared_ptr<Instance> AttachOrStart()
    {
        std::shared_ptr<Instance> instance = s_running.lock();
        if (!instance) {
            instance = std::make_shared<Instance>();
            s_running = instance;
        }
        return instance;
    }

    // Closes the workbooks in the order they were opened, each announced
    // first; a cancel ends the quit there.
    void Quit()
    {
        while (!workbooks.isEmpty()) {
            const WorkbookRef workbook = workbooks.first();
            bool cancel = false;
            // This iterates over a copy, so a slot that disconnects wrappers does not disturb the
            // loop. The contains check skips a wrapper removed during the loop, and a null
            // QPointer skips one that was deleted.
            for (const QPointer<TExcelApplication> &listener : QList(listeners)) {
                if (listener && listeners.contains(listener))
                    emit listener->WorkbookBeforeClose(workbook, cancel);
            }
            // The instance stays running. This workbook and the ones after it stay open and
            // listed.
            if (cancel)
                return;
            // The workbook is marked closed before it is removed, so holders of the WorkbookRef
            // raise on their next read.
            workbook->closed = true;
            workbooks.removeOne(workbook);
        }
        // Wrappers still holding this instance now raise in Running. Once it is cleared from
        // s_running, a later Connect starts a new instance.
        running = false;
        if (s_running.lock().get() == this)
            s_running.reset();
    }

    bool running = true;
    bool visible = false;
    bool displayAlerts = true;
    QList<WorkbookRef> workbooks;
    QList<QPointer<TExcelApplication>> listeners;

private:
    static std::weak_ptr<Instance> s_running;
};

std::weak_ptr<Instance> Instance::s_running;

} // namespace detail

using detail::Instance;

TExcelApplication::TExcelApplication(QObject *parent) : QObject(parent) {}

TExcelApplication::~TExcelApplication()
{
    Disconnect();
}

void TExcelApplication::Connect()
{
    if (m_instance)
        return;
    // The variable is read on every Connect that is not yet connected.
    const QByteArray unavailable = qgetenv("QUORVI_SPREADSHEET_UNAVAILABLE");
    if (!unavailable.isEmpty() && unavailable != "0")
        throw ESpreadsheetError(QStringLiteral("Die Tabellenkalkulation ist nicht verfügbar."));
    m_instance = Instance::AttachOrStart();
    // Registering here makes Quit announce each workbook to this wrapper until it disconnects.
    m_instance->listeners.append(this);
}

void TExcelApplication::Disconnect()
{
    if (!m_instance)
        return;
    // m_instance is emptied and this wrapper removed from the listeners before Quit. So the quit
    // it asks for is not announced back to itself, and Connected is already false in the slots of
    // others.
    const std::shared_ptr<Instance> instance = std::move(m_instance);
    m_instance.reset();
    instance->listeners.removeAll(this);
    if (m_autoQuit)
        instance->Quit();
}

// Every property call and OpenWorkbook passes through here, so they all raise alike when not
// connected or after a quit.
Instance &TExcelApplication::Running() const
{
    if (!m_instance)
        throw ESpreadsheetError(QStringLiteral("Keine Verbindung zur Tabellenkalkulation."));
    if (!m_instance->running)
        throw ESpreadsheetError(QStringLiteral("Die Tabellenkalkulation wurde beendet."));
    return *m_instance;
}

// The lcid argument is ignored here and in the other property calls.
bool TExcelApplication::Visible(int) const
{
    return Running().visible;
}

void TExcelApplication::SetVisible(int, bool visible)
{
    Running().visible = visible;
}

bool TExcelApplication::DisplayAlerts(int) const
{
    return Running().displayAlerts;
}

void TExcelApplication::SetDisplayAlerts(int, bool displayAlerts)
{
    Running().displayAlerts = displayAlerts;
}

WorkbookRef TExcelApplication::OpenWorkbook(const QString &fileName, int)
{
    Instance &instance = Running();
    // The file is loaded before the collection changes, so a failed open leaves the listed
    // workbooks untouched.
    auto workbook = std::make_shared<detail::Workbook>(detail::LoadWorkbook(fileName));
    const QFileInfo info(fileName);
    // canonicalFilePath resolves relative paths and links, so two spellings of one file give the
    // same key.
    workbook->key = info.canonicalFilePath();
    // The application keeps one workbook of a file; the one read before is
    // left to whoever still holds it.
    for (qsizetype i = 0; i < instance.workbooks.size(); ++i) {
        if (instance.workbooks.at(i)->key == workbook->key) {
            // The earlier workbook is only dropped from the list and never marked closed, so
            // holders keep reading it even after a quit.
            instance.workbooks.removeAt(i);
            break;
        }
    }
    // Appending at the end means Quit closes the newest open last.
    instance.workbooks.append(workbook);
    return workbook;
}

void TExcelWorkbook::ConnectTo(const WorkbookRef &workbook)
{
    m_workbook = workbook;
}

void TExcelWorkbook::Disconnect()
{
    m_workbook.reset();
}

QString TExcelWorkbook::FullName() const
{
    return m_workbook ? m_workbook->data.fileName : QString();
}

// Counts only sheets with isWorksheet set. For example, with sheets [chart, A, B], index 1 gives A
// (i = 1) and index 2 gives B. An index below 1 never matches and falls through to the second
// message.
WorksheetRef TExcelWorkbook::Worksheets(int index) const
{
    if (!m_workbook)
        throw ESpreadsheetError(QStringLiteral("Keine Arbeitsmappe verbunden."));
    m_workbook->CheckOpen();
    int seen = 0;
    const QList<detail::SheetData> &sheets = m_workbook->data.sheets;
    for (int i = 0; i < sheets.size(); ++i) {
        if (sheets.at(i).isWorksheet && ++seen == index)
            return std::make_shared<detail::Worksheet>(m_workbook, i);
    }
    // If index 1 finds nothing, the workbook has no worksheet at all.
    if (index == 1)
        throw ESpreadsheetError(
            QStringLiteral("Die Arbeitsmappe „%1“ enthält kein Tabellenblatt.").arg(m_workbook->data.fileName));
    throw ESpreadsheetError(QStringLiteral("Die Arbeitsmappe „%1“ hat kein %2. Tabellenblatt.")
                                .arg(m_workbook->data.fileName)
                                .arg(index));
}

void TExcelWorksheet::ConnectTo(const WorksheetRef &worksheet)
{
    m_worksheet = worksheet;
}

void TExcelWorksheet::Disconnect()
{
    m_worksheet.reset();
}

const detail::Worksheet &TExcelWorksheet::Current() const
{
    if (!m_worksheet)
        throw ESpreadsheetError(QStringLiteral("Kein Tabellenblatt verbunden."));
    m_worksheet->workbook->CheckOpen();
    return *m_worksheet;
}

void TExcelWorksheet::Activate()
{
    const detail::Worksheet &sheet = Current();
    sheet.workbook->activeSheet = sheet.index;
}

QString TExcelWorksheet::Name() const
{
    // Unlike the cell reads, this does not check that the workbook is still open.
    return m_worksheet ? m_worksheet->Sheet().name : QString();
}

TCellValue TExcelWorksheet::CellValue(int row, int column) const
{
    const detail::Worksheet &worksheet = Current();
    const detail::SheetData &sheet = worksheet.Sheet();
    // The bounds are the format's limits, not the used range. A cell inside them but without data
    // comes back empty from SheetData::Cell.
    if (row < 1 || row > sheet.maxRows)
        throw ESpreadsheetError(QStringLiteral("Zeile %1 liegt außerhalb des Tabellenblatts „%2“ (Zeilen 1 bis %3).")
                                    .arg(row)
                                    .arg(sheet.name)
                                    .arg(sheet.maxRows));
    if (column < 1 || column > sheet.maxColumns)
        throw ESpreadsheetError(QStringLiteral("Spalte %1 liegt außerhalb des Tabellenblatts „%2“ (Spalten 1 bis %3).")
                                    .arg(column)
                                    .arg(sheet.name)
                                    .arg(sheet.maxColumns));
    try {
        return sheet.Cell(row, column);
    } catch (const detail::ReadFailure &failure) {
        throw ESpreadsheetError(detail::FailureMessage(worksheet.workbook->data.fileName, failure));
    }
}

QString TExcelWorksheet::CellText(int row, int column) const
{
    const TCellValue value = CellValue(row, column);
    if (value.Type() == TCellValue::Kind::Error)
        throw ESpreadsheetError(QStringLiteral("Die Zelle %1 enthält den Fehlerwert %2 und lässt sich nicht als Text lesen.")
                                    .arg(CellName(row, column), value.AsText()));
    return value.ToString();
}

} // namespace platform::spreadsheet
