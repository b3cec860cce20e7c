// scripts/make-sample-data: what it writes beside the programs is what each
// program reads there, and the sample numbers dial right.

#include "contacts/daten.h"
#include "dialer/dialerwindow.h"
#include "numbers/numberrules.h"
#include "platform/inifile/inifile.h"
#include "platform/spreadsheet/excel.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Runs the script into a folder; its output goes to the test's on failure.
bool MakeSampleData(const QString &folder)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(QUORVI_SOURCE_DIR "/scripts/make-sample-data"), {folder});
    if (!script.waitForFinished(120000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        qWarning("%s", script.readAll().constData());
        return false;
    }
    return true;
}

QString Lines(const QByteArray &text)
{
    return QString::fromUtf8(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).trimmed();
}

// A dial string that reaches a German number from the PBX: the outside-line
// digit, the trunk "0" and an area code that does not start with "0".
const QRegularExpression kSoundDialString(QStringLiteral("^00[1-9][0-9]{5,12}$"));

} // namespace

class TestSampleData : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_bin;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_bin = m_dir.path() + "/bin";
        QVERIFY(MakeSampleData(m_bin));
    }

    // Quorvi's function entries and Orlisk's buttons: the file the programs
    // look for under the user's name, four captions with numbers that the PBX
    // can dial as written.
    void functionFileOfTheUserWhoRunsIt()
    {
        const QString file = dialer::PerUserSettingsFile(m_bin + "/");
        QVERIFY2(QFile::exists(file), qPrintable(file));
        const dialer::TFkeyEntries entries = dialer::ReadFkeyEntries(file);
        QStringList captions;
        for (int n = 1; n <= 4; ++n) {
            QVERIFY2(!entries.Text[n].isEmpty(), qPrintable(QString::number(n)));
            QVERIFY2(entries.Number[n].contains(QRegularExpression("[0-9]")), qPrintable(entries.Number[n]));
            captions << entries.Text[n];
        }
        // Each caption marks its own Alt key.
        QSet<QChar> keys;
        for (const QString &caption : captions) {
            const qsizetype amp = caption.indexOf('&');
            QVERIFY2(amp >= 0 && amp + 1 < caption.size(), qPrintable(caption));
            keys.insert(caption.at(amp + 1).toLower());
        }
        QCOMPARE(keys.size(), 4);
    }

    // Calvexa dials the third cell of each row by the paste rule; calvexa.ini
    // opens the workbook at its first contact row.
    void workbookNumbersDialRightThroughThePasteRule()
    {
        const platform::TIniFile ini(m_bin + "/calvexa.ini");
        const QString workbook = ini.ReadString("Datei", "zuletzt", "*");
        QCOMPARE(workbook, m_bin + "/daten/kontakte.xlsx");
        QCOMPARE(ini.ReadInteger("Position", "zeile", 0), 2);
        QCOMPARE(ini.ReadInteger("Position", "spalte3", 0), 3);

        platform::spreadsheet::TExcelApplication excel;
        excel.Connect();
        platform::spreadsheet::TExcelWorkbook book;
        book.ConnectTo(excel.OpenWorkbook(workbook, 0x0407));
        platform::spreadsheet::TExcelWorksheet sheet;
        sheet.ConnectTo(book.Worksheets(1));
        int rows = 0;
        for (int row = 2; !sheet.CellText(row, 1).isEmpty(); ++row, ++rows) {
            const QString cell = sheet.CellText(row, 3);
            const QString dialled = numbers::PasteRuleNumber(cell);
            QVERIFY2(kSoundDialString.match(dialled).hasMatch(),
                     qPrintable(QString("row %1: \"%2\" dials %3").arg(row).arg(cell, dialled)));
        }
        QVERIFY(rows >= 5);
    }

    // The query files are the contact data module's own statements, and with
    // the sample settings both contact sources open with contacts in them.
    void contactSourcesOpenOnTheSampleData()
    {
        QCOMPARE(Lines(ReadFile(m_bin + "/crmkontakte.sql")), Lines(contacts::TData::CrmStatement().toUtf8()));
        QCOMPARE(Lines(ReadFile(m_bin + "/accesskontakte.sql")), Lines(contacts::TData::PrivateStatement().toUtf8()));

        contacts::TData data(m_bin + "/");
        data.DataModuleCreate();
        QVERIFY(!data.CrmUnavailable);
        QVERIFY(!data.AccessUnavailable);
        data.OpenContacts(true);
        data.ACCtelefonliste.FetchAll();
        QVERIFY(data.ACCtelefonliste.RecordCount() > 5);
        data.OpenContacts(false);
        data.telefonliste.FetchAll();
        QVERIFY(data.telefonliste.RecordCount() > 5);

        // The README's incoming call, "pbxsim offer 1 05619800", finds a contact.
        bool found = false;
        for (data.telefonliste.First(); !data.telefonliste.Eof() && !found; data.telefonliste.Next())
            for (const platform::TField &field : {data.telefonlistetelephone1, data.telefonlistetelephone2,
                                                  data.telefonlistetelephone3, data.telefonlistemobilephone})
                found = found || numbers::PbxDialNumber(field.AsString()) == QLatin1String("005619800");
        QVERIFY(found);
        data.CloseContacts();
    }

    // Only what is missing is written: edited settings stay, a deleted
    // database comes back.
    void secondRunKeepsEditsAndRestoresWhatIsMissing()
    {
        const QString functions = dialer::PerUserSettingsFile(m_bin + "/");
        const QStringList edited{functions, m_bin + "/quorvi.ini", m_bin + "/calvexa.ini", m_bin + "/pendrel.ini",
                                 m_bin + "/crmkontakte.sql"};
        for (const QString &file : edited)
            WriteFile(file, "; von Hand\r\n");
        QVERIFY(QFile::remove(m_bin + "/daten/crm.db"));
        QVERIFY(QFile::remove(m_bin + "/daten/kontakte.xlsx"));

        QVERIFY(MakeSampleData(m_bin));
        for (const QString &file : edited)
            QCOMPARE(ReadFile(file), QByteArray("; von Hand\r\n"));
        QVERIFY(QFile::exists(m_bin + "/daten/crm.db"));
        QVERIFY(QFile::exists(m_bin + "/daten/kontakte.xlsx"));
        QVERIFY(QDir(m_bin).entryList({"*.tmp"}, QDir::Files).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSampleData)
#include "tst_sampledata.moc"
