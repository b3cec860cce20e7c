#pragma once

// The spreadsheet application's automation, as the programs use it: an
// application wrapper that connects to the running spreadsheet application
// (or starts one), opens workbooks through it and hears when a workbook is
// about to close; a workbook wrapper that hands out worksheets; a worksheet
// wrapper that reads cells.
//
// The spreadsheet application here is this layer itself: it reads workbook
// files into memory when they are opened, so a file that vanishes later does
// not matter to an open workbook. Files are told apart by content: .xlsx
// (and .xlsm) through QuaZip and Qt's XML reader, the package kept as it is
// and its cells read when asked for; .xls through FreeXL, all its cells at
// the open, with the sheet kinds and the formula results, booleans and error
// values that FreeXL does not hand out read from the workbook's own records.
// Both are bounded, and a workbook beyond the bounds gives an error: files up
// to 256 MB; .xls sheets no larger together than one full sheet; .xlsx parts,
// tokens, nesting and cell texts as platform/spreadsheet/xmlpart.h says, so
// that an open .xlsx takes a few dozen megabytes besides its file.
// The application runs once per process: every connected application
// wrapper shares it, and it ends when a wrapper with AutoQuit asks it to quit. It shows nothing; Visible and DisplayAlerts are kept as
// the programs set them. The locale id that the calls take is accepted and
// does not change what they give.
//
// Failures raise ESpreadsheetError with a German message that names the
// workbook file where there is one.

#include "platform/spreadsheet/cellvalue.h"

#include <QObject>
#include <QString>

#include <memory>

namespace platform::spreadsheet {

namespace detail {
class Instance;
class Workbook;
class Worksheet;
} // namespace detail

// An open workbook and one of its worksheets, as the application hands them
// out. Holding one keeps its contents; it reads only while the application
// that opened it keeps it open.
using WorkbookRef = std::shared_ptr<detail::Workbook>;
using WorksheetRef = std::shared_ptr<detail::Worksheet>;

class TExcelApplication : public QObject {
    Q_OBJECT
public:
    explicit TExcelApplication(QObject *parent = nullptr);
    // Disconnects.
    ~TExcelApplication() override;

    // Whether Disconnect asks the application to quit (default true).
    bool AutoQuit() const { return m_autoQuit; }
    void SetAutoQuit(bool autoQuit) { m_autoQuit = autoQuit; }

    // Attaches to the running application or starts one, and connects to its
    // events; does nothing when connected. Raises "Die Tabellenkalkulation ist
    // nicht verfügbar." when it cannot (the environment variable
    // QUORVI_SPREADSHEET_UNAVAILABLE set to anything but "0" or empty makes
    // it so, for trying that path).
    void Connect();
    // Drops the event connection, then (AutoQuit) asks the application to
    // quit, then lets it go. Quitting closes its workbooks one by one, each
    // announced to the wrappers still connected; one that cancels keeps its
    // workbook open and calls the quit off. Once it has quit, the wrappers
    // still connected to it raise "Die Tabellenkalkulation wurde beendet."
    // and what it handed out raises when read. Does nothing when not connected.
    void Disconnect();
    bool Connected() const { return m_instance != nullptr; }

    // The application's properties; they raise when not connected.
    bool Visible(int lcid) const;
    void SetVisible(int lcid, bool visible);
    bool DisplayAlerts(int lcid) const;
    void SetDisplayAlerts(int lcid, bool displayAlerts);

    // Opens a workbook file through the application's workbook collection (no
    // password, no other option) and returns it. Each open reads the file
    // afresh; an earlier open of the same file stays valid for whoever holds it.
    // Raises with the file named: not found, a folder, not a workbook, a
    // format not read here (.xlsb), damaged, password-protected, unreadable,
    // too large; or when not connected. Damage inside an .xlsx sheet shows
    // when its cells are read.
    WorkbookRef OpenWorkbook(const QString &fileName, int lcid);

signals:
    // The application is about to close a workbook while this wrapper is
    // connected. Setting cancel keeps it open (so connect directly: the
    // answer is read when the signal returns).
    void WorkbookBeforeClose(const platform::spreadsheet::WorkbookRef &workbook, bool &cancel);

private:
    detail::Instance &Running() const;

    std::shared_ptr<detail::Instance> m_instance;
    bool m_autoQuit = true;
};

class TExcelWorkbook {
public:
    // Refers to a workbook; one referred to before is let go, not closed.
    void ConnectTo(const WorkbookRef &workbook);
    void Disconnect();
    bool Connected() const { return m_workbook != nullptr; }

    // The file name the workbook was opened with.
    QString FullName() const;
    // Item `index` (from 1) of the workbook's worksheet collection: worksheets
    // only, so a chart sheet in front is passed over. Raises when not
    // connected, when the workbook was closed, or when there is no such worksheet.
    WorksheetRef Worksheets(int index) const;

private:
    WorkbookRef m_workbook;
};

class TExcelWorksheet {
public:
    // Refers to a worksheet; one referred to before is let go.
    void ConnectTo(const WorksheetRef &worksheet);
    void Disconnect();
    bool Connected() const { return m_worksheet != nullptr; }

    // Makes it the active sheet of its workbook.
    void Activate();
    QString Name() const;

    // The value of the cell (row, column), both from 1: empty for a cell
    // beyond the used part of the sheet. Raises "Kein Tabellenblatt
    // verbunden." when not connected, for a row or column beyond what the
    // file format holds (or below 1), when the workbook was closed, and,
    // naming the file, when the part of an .xlsx sheet read on the way is
    // damaged or beyond the bounds. Rows read in ascending order (and the
    // columns of one row in any order) cost the least.
    TCellValue CellValue(int row, int column) const;
    // CellValue as text (TCellValue::ToString with the user's decimal
    // separator); an error value raises a message that names the cell.
    QString CellText(int row, int column) const;

private:
    const detail::Worksheet &Current() const;

    WorksheetRef m_worksheet;
};

} // namespace platform::spreadsheet
