#pragma once

#include "platform/spreadsheet/excel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace calvexa {

class TUpDown;

// "calvexa.ini" beside the program: the program file's path with its
// extension (if any) replaced by ".ini".
QString SettingsFileBesideProgram();

// The spreadsheet window: three cells of a chosen row of a workbook, the third
// dialled through Calvexa's dialer window. Remembers the row, the columns and
// the workbook in its settings file from one close to the next show.
class TexcelMain : public QWidget {
    Q_OBJECT
public:
    // Connects to the spreadsheet application; raises when it cannot.
    explicit TexcelMain(const QString &settingsFile = SettingsFileBesideProgram(), QWidget *parent = nullptr);
    ~TexcelMain() override;

    const QString &SettingsFile() const { return m_settingsFile; }

    // Components
    QLabel *Label1; // "Zeile"
    QLabel *Label2; // "Spalte"
    QLabel *Label3;
    QLabel *Label4;
    QLineEdit *Edit2;
    TUpDown *zeile;
    QLineEdit *Edit1;
    TUpDown *spalte1;
    QLineEdit *Edit3;
    TUpDown *spalte2;
    QLineEdit *Edit5;
    TUpDown *spalte3;
    QLineEdit *Ergebnis1;
    QLineEdit *Ergebnis2;
    QLineEdit *Ergebnis3;
    QPushButton *oeffnen;
    QPushButton *CloseBtn;
    QToolButton *inhalt;
    QPushButton *calling;

    platform::spreadsheet::TExcelApplication *ExcelApplication1;
    platform::spreadsheet::TExcelWorkbook WkBk;
    platform::spreadsheet::TExcelWorksheet WS;

    // The open dialog's filter and the extension of a name typed without one.
    static const QString OpenFilter;
    static const QString OpenDefaultExt;

    // Handlers
    void FormCreate(QObject *Sender);
    void FormShow(QObject *Sender);
    void FormClose(QObject *Sender);
    void oeffnenClick(QObject *Sender);
    void inhaltClick(QObject *Sender);
    void zeileClick(QObject *Sender);
    void callingClick(QObject *Sender);
    void ExcelApplication1WorkbookBeforeClose(const platform::spreadsheet::WorkbookRef &Wb, bool &Cancel);

    int Lcid() const { return m_lcid; }
    const QString &LastFile() const { return m_lastFile; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // FileName is kept as the name written back at the close; path is the
    // file it stands for.
    void OpenWorkbook(const QString &FileName, const QString &path);
    // The file the workbook named in the settings file stands for: a relative
    // one, with '\' as the folder separator as on Windows, in the program folder.
    QString WorkbookPath(const QString &FileName) const;
    void BuildWindow();
    void BindHandlers();

    QString m_settingsFile;
    int m_lcid = 0;
    QString m_lastFile;
};

extern TexcelMain *excelMain;

} // namespace calvexa
