/*
 * Exercises TIniFile, a reader and writer of sectioned key=value files, on files that each test
 * writes into one QTemporaryDir with testsupport::WriteFile and checks with testsupport::ReadFile.
 * The reading tests fix lookup rules, integer parsing, encoding detection and line endings. The
 * writing tests fix that an update rewrites only what it touches, keeps the file's encoding and
 * leaves the old file whole when the write fails. Several tests keep one TIniFile alive while the
 * file changes, to show that reads follow the file on disk.
 */
#include "platform/core/exception.h"
#include "platform/inifile/inifile.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

class TestIniFile : public QObject {
    Q_OBJECT
private:
    // One temporary directory is shared by all test functions, so each test works on files with
    // its own names.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void readsWithProfileSemantics()
    {
        const QString file = path("read.ini");
        // Lookups ignore case in section and key names. Blanks around keys and values are dropped,
        // and surrounding quotes are removed while the blanks inside them stay. The value runs
        // from the first '=', so the SQL value keeps its own '=' signs. Of the two 1nr lines, the
        // first one is returned.
        testsupport::WriteFile(file, "; comment\r\n"
                                     "[Fkey]\r\n"
                                     "  1TEXT =  Zentrale  \r\n"
                                     "1nr=0511 1234\r\n"
                                     "1nr=second wins never\r\n"
                                     "quoted=\"  spaced  \"\r\n"
                                     "[fkey]\r\n"
                                     "2nr=in the second section\r\n"
                                     "[Datenbank]\r\n"
                                     "SQL=Driver=SQLite3;Database=/x.db\r\n");
        const TIniFile ini(file);
        QCOMPARE(ini.ReadString("fKEY", "1text", "-"), QString("Zentrale"));
        QCOMPARE(ini.ReadString("Fkey", "1NR", "-"), QString("0511 1234"));
        QCOMPARE(ini.ReadString("Fkey", "quoted", "-"), QString("  spaced  "));
        // The first section of a name is the one that counts.
        QCOMPARE(ini.ReadString("Fkey", "2nr", "-"), QString("-"));
        QCOMPARE(ini.ReadString("datenbank", "sql", ""), QString("Driver=SQLite3;Database=/x.db"));
        QCOMPARE(ini.ReadString("Missing", "x", "def"), QString("def"));
    }

    void missingFileReadsAsAllKeysMissing()
    {
        // A file that does not exist is not an error: every lookup returns the caller's default.
        const TIniFile ini(path("nothing-here.ini"));
        QCOMPARE(ini.ReadString("Fkey", "1text", "d"), QString("d"));
        QCOMPARE(ini.ReadInteger("Position", "Zeile", 7), 7);
    }

    // 99 is the default passed by readsIntegers, so each row expecting 99 is text that ReadInteger
    // rejects. $1F is 1*16+15 = 31. $FFFFFFFF fills all 32 bits and reads as -1, while the decimal
    // 99999999999 does not fit an int and falls back to the default.
    void readsIntegers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "42" << 42;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("plus") << "+5" << 5;
        QTest::newRow("dollar hex") << "$1F" << 31;
        QTest::newRow("0x hex") << "0x10" << 16;
        QTest::newRow("0X hex") << "0XfF" << 255;
        QTest::newRow("hex all bits") << "$FFFFFFFF" << -1;
        QTest::newRow("trimmed") << "  12  " << 12;
        QTest::newRow("empty") << "" << 99;
        QTest::newRow("text") << "zwölf" << 99;
        QTest::newRow("trailing junk") << "12a" << 99;
        QTest::newRow("inner blank") << "1 2" << 99;
        QTest::newRow("float") << "1.5" << 99;
        QTest::newRow("overflow") << "99999999999" << 99;
        QTest::newRow("bare prefix") << "$" << 99;
    }
    void readsIntegers()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        const QString file = path("int.ini");
        // The lines end with LF alone, and the names are asked for in a different case from the
        // one written.
        testsupport::WriteFile(file, ("[S]\nk=" + text + "\n").toUtf8());
        QCOMPARE(TIniFile(file).ReadInteger("s", "K", 99), value);
    }

    void readsWindows1252FilesAndUtf8Files()
    {
        const QString ansi = path("ansi.ini");
        // These bytes have no byte-order mark and are not valid UTF-8, so they are read as
        // Windows-1252.
        testsupport::WriteFile(ansi, "[Fkey]\r\n1text=B\xfcro M\xfcller\r\n");
        QCOMPARE(TIniFile(ansi).ReadString("Fkey", "1text", ""), QString::fromUtf8("Büro Müller"));
        const QString utf8 = path("utf8.ini");
        // The UTF-8 byte-order mark is skipped, so the first section is still found as Fkey.
        testsupport::WriteFile(utf8, "\xef\xbb\xbf[Fkey]\n1text=B\xc3\xbcro\n");
        QCOMPARE(TIniFile(utf8).ReadString("Fkey", "1text", ""), QString::fromUtf8("Büro"));
    }

    // What Windows editors save as "Unicode": UTF-16 with a byte-order mark,
    // either order; writes keep the file UTF-16.
    void readsAndKeepsUtf16Files_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::newRow("little endian") << "UTF-16LE";
        QTest::newRow("big endian") << "UTF-16BE";
    }
    void readsAndKeepsUtf16Files()
    {
        QFETCH(QString, encoding);
        const bool little = encoding == "UTF-16LE";
        // Builds a whole file: the mark for the chosen byte order followed by the text. It is used
        // both for the input and for the bytes expected after the write.
        const auto encode = [&](const QString &text) {
            QStringEncoder encoder(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
            return QByteArray(little ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder.encode(text));
        };
        const QString file = path("unicode-" + encoding + ".ini");
        testsupport::WriteFile(file, encode(QString::fromUtf8("[Fkey]\r\n1text=Büro Łódź €\r\n1nr=$1F\r\n")));
        TIniFile ini(file);
        QCOMPARE(ini.ReadString("fkey", "1TEXT", "-"), QString::fromUtf8("Büro Łódź €"));
        QCOMPARE(ini.ReadInteger("Fkey", "1nr", 0), 31);

        // The new key goes after the last line of its section with CRLF. The file is rewritten in
        // the same byte order with exactly one mark.
        ini.WriteString("Fkey", "2text", QString::fromUtf8("Müller"));
        QCOMPARE(testsupport::ReadFile(file),
                 encode(QString::fromUtf8("[Fkey]\r\n1text=Büro Łódź €\r\n1nr=$1F\r\n2text=Müller\r\n")));
        QCOMPARE(TIniFile(file).ReadString("Fkey", "2text", "-"), QString::fromUtf8("Müller"));
    }

    void linesMayEndWithCrAlone()
    {
        const QString file = path("cr.ini");
        // Mixes a lone CR, a CR CR pair that makes an empty line, CRLF and a final LF. The last
        // check shows that Zeile was placed in Position and did not run into the Fkey line.
        testsupport::WriteFile(file, "[Fkey]\r1text=Zentrale\r\r[Position]\rZeile=4\r\nSpalte=2\n");
        const TIniFile ini(file);
        QCOMPARE(ini.ReadString("Fkey", "1text", "-"), QString("Zentrale"));
        QCOMPARE(ini.ReadInteger("Position", "Zeile", 0), 4);
        QCOMPARE(ini.ReadInteger("Position", "Spalte", 0), 2);
        QCOMPARE(ini.ReadString("Fkey", "Zeile", "-"), QString("-"));
    }

    // An unchanged file is read once; a change from outside is seen at the next
    // read, also one that keeps the size within the file system's time resolution.
    void readsSeeOutsideChanges()
    {
        const QString file = path("changing.ini");
        const TIniFile ini(file);
        QCOMPARE(ini.ReadInteger("S", "k", -1), -1);
        for (int round = 0; round < 10; ++round) {
            // Every round writes 10 bytes ("[S]\r\n" plus "k=0\r\n" with another digit), so the
            // size never changes between rounds.
            testsupport::WriteFile(file, QString("[S]\r\nk=%1\r\n").arg(round).toUtf8());
            QCOMPARE(ini.ReadInteger("S", "k", -1), round);
            QCOMPARE(TIniFile(file).ReadInteger("s", "K", -1), round);
        }
        // A write through one object is seen by another on the same file.
        TIniFile writer(file);
        writer.WriteInteger("S", "k", 42);
        QCOMPARE(ini.ReadInteger("S", "k", -1), 42);
        // Once the file is gone, the long-lived object returns defaults again.
        QVERIFY(QFile::remove(file));
        QCOMPARE(ini.ReadInteger("S", "k", -1), -1);
    }

    void writingKeepsTheRestOfTheFile()
    {
        const QString file = path("write.ini");
        testsupport::WriteFile(file, "; kept comment\r\n[Position]\r\nZeile=3\r\n\r\n[Datei]\r\nName=a.xlsx\r\n");
        TIniFile ini(file);
        ini.WriteInteger("position", "ZEILE", 12);      // existing key, other case
        ini.WriteString("Position", "Spalte", "B");     // new key in an existing section
        ini.WriteString("Neu", "x", QString::fromUtf8("ä")); // new section
        // The comment and the blank line stay. The existing line is rewritten with the key spelled
        // as in the call (ZEILE). Spalte goes after the section's last key and before its blank
        // line. The new section is appended after a blank line, with its value stored as UTF-8.
        QCOMPARE(QString::fromUtf8(testsupport::ReadFile(file)),
                 QString::fromUtf8("; kept comment\r\n[Position]\r\nZEILE=12\r\nSpalte=B\r\n\r\n"
                                   "[Datei]\r\nName=a.xlsx\r\n\r\n[Neu]\r\nx=ä\r\n"));
        QCOMPARE(ini.ReadInteger("Position", "Zeile", 0), 12);
    }

    void writingCreatesAMissingFileAndFailsClearly()
    {
        const QString file = path("sub/new.ini");
        // The write creates the file but not its folder, so the test makes sub itself. For the
        // missing folder, the write must throw an EInOutError that names the path.
        QDir().mkpath(dir.filePath("sub"));
        TIniFile ini(file);
        ini.WriteString("A", "b", "c");
        QCOMPARE(ini.ReadString("a", "B", ""), QString("c"));

        TIniFile nowhere(path("no-such-folder/x.ini"));
        try {
            nowhere.WriteString("A", "b", "c");
            QFAIL("writing into a missing folder must fail");
        } catch (const EInOutError &error) {
            QVERIFY(error.Message().contains("no-such-folder/x.ini"));
        }
    }

    // The disk fills partway through a write: EInOutError, and the old file
    // stays as it was.
    void aWriteCutShortByAFullDiskKeepsTheOldFile()
    {
        const QString file = path("full.ini");
        QByteArray before = "[Position]\r\nZeile=3\r\n[Datei]\r\n";
        // 1000 lines make the file larger than 20000 bytes, as checked below, which is far above
        // the 8192 given to the limit.
        for (int i = 0; i < 1000; ++i)
            before += "Datei" + QByteArray::number(i) + "=c:\\daten\\liste.xlsx\r\n";
        testsupport::WriteFile(file, before);
        QVERIFY(before.size() > 20000);
        TIniFile ini(file);
        QCOMPARE(ini.ReadInteger("Position", "Zeile", 0), 3);
        try {
            testsupport::FileSizeLimit full(8192);
            ini.WriteInteger("Position", "Zeile", 12);
            QFAIL("a write cut short must fail");
        } catch (const EInOutError &error) {
            QVERIFY2(error.Message().contains(file), qPrintable(error.Message()));
            QVERIFY2(error.Message().contains(QString::fromUtf8("Datenträger voll")), qPrintable(error.Message()));
        }
        // Afterwards the old bytes are intact, only full.ini matches the pattern, and the same
        // object still reads old values, including the last key.
        QCOMPARE(testsupport::ReadFile(file), before);
        QCOMPARE(QDir(dir.path()).entryList({"full.ini*"}, QDir::Files), QStringList{"full.ini"});
        QCOMPARE(ini.ReadInteger("Position", "Zeile", 0), 3);
        QCOMPARE(ini.ReadString("Datei", "Datei999", ""), QString("c:\\daten\\liste.xlsx"));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
