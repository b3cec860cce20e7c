/*
 * Unit tests of the speed-dial helpers without a window. They cover building an entry from a name,
 * a one-letter number type and a number, splitting an entry back into its 20-character name field
 * and its number, sorting without regard to case, writing the import file from grid rows, and
 * reading files in both layouts.
 */
#include "contactexport/speeddial.h"

#include <QTest>

using namespace pendrel;

class TestSpeedDial : public QObject {
    Q_OBJECT
private slots:
    // An entry is "Last, First" cut or padded to 19 characters, then the type letter, then the
    // number. "Mustermann-Lüdenscheid, Max" is cut after its 19th character,
    // "Mustermann-Lüdensch", before the F.
    void entries_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("entry");
        QTest::newRow("short name") << "Meier" << "Hans" << "Meier, Hans        F0511";
        QTest::newRow("25 characters") << "Mustermann-Lüdenscheid" << "Max" << "Mustermann-LüdenschF0511";
        QTest::newRow("no first name") << "Pizzeria" << "" << "Pizzeria,          F0511";
        QTest::newRow("no last name") << "" << "Hausarzt" << ", Hausarzt         F0511";
        // Each u with its combining mark counts as one character, so "Müller-Lüdenscheid," fills
        // exactly 19.
        QTest::newRow("a letter with its mark is one character")
            << "Mu\u0308ller-Lu\u0308denscheid" << "Max" << "Müller-Lüdenscheid,F0511";
    }
    void entries()
    {
        QFETCH(QString, last);
        QFETCH(QString, first);
        QFETCH(QString, entry);
        QCOMPARE(SpeedDialEntry(RecordName(last, first), 'F', "0511"), entry);
        QCOMPARE(EntryNameField(entry).size(), 20);
        QCOMPARE(EntryNumber(entry), QString("0511"));
    }

    void sortsWithoutRegardToCase()
    {
        // Entries equal but for case sort by the rest of the name, and duplicates are both kept.
        QStringList entries{"meier, b           F1", "Adler, x           F2", "Meier, a           F3",
                            "Meier, a           F3"};
        SortEntries(entries);
        QCOMPARE(entries, QStringList({"Adler, x           F2", "Meier, a           F3", "Meier, a           F3",
                                       "meier, b           F1"}));
    }

    void writesTheImportFile()
    {
        // Rows whose name is empty or only whitespace are dropped, and the kept rows are numbered
        // from 0. A ';' in a name becomes a space, as does each CR and LF, so "Zwei\r\nZeilen\nP"
        // becomes "Zwei  Zeilen P". Names are written single-byte, with marks joined to their
        // letters, and numbers follow "Dial=" unchanged.
        const QList<TGridRow> rows{{"", ""},         {"  ", "1"},     {"Brandt, Oma        P", "005136"},
                                   {"\t", "2"},      {"Hand", "x y"}, {"Jörg", "0€"},
                                   {"Mu\u0308ller", "3"}, {"Semi;Colon, Hans    F", "4"}, {"Zwei\r\nZeilen\nP", "5"}};
        QCOMPARE(SpeedDialFileBytes(rows),
                 QByteArray("System Speed Dialling Number;Name (20 characters);CO Line Access Number + Telephone "
                            "Number (32 digits)\r\n"
                            "0;Brandt, Oma        P;Dial=005136;\r\n"
                            "1;Hand;Dial=x y;\r\n"
                            "2;J\xf6rg;Dial=0\x80;\r\n"
                            "3;M\xfcller;Dial=3;\r\n"
                            "4;Semi Colon, Hans    F;Dial=4;\r\n"
                            "5;Zwei  Zeilen P;Dial=5;\r\n"));
    }

    // The first line is always taken as a header. The results are padded entries, sorted, with
    // only the digits of each number kept, e.g. "x 1 y" gives "1".
    void readsBothLayouts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("withPosition");
        QTest::addColumn<QStringList>("entries");
        const QByteArray written = "Header\r\n0;Brandt, Oma        P;Dial=005136;\r\n1;Hand;Dial=x 1 y;\r\n";
        QTest::newRow("as written") << written << true
                                    << QStringList{"Brandt, Oma        P005136", "Hand                1"};
        // Read without positions, the written file's position field is taken as the name.
        QTest::newRow("as written, read without positions")
            << written << false << QStringList{"0                   005136", "1                   1"};
        QTest::newRow("Wahl= and long names")
            << QByteArray("x\nZentrale Hannover Mitte;Wahl=0511 12-0\nHotline;Wahl=\n") << false
            << QStringList{"Hotline             ", "Zentrale Hannover Mi0511120"};
        // In the position layout, lines without both a name and a number after the position are
        // skipped.
        QTest::newRow("lines without ';' and one ';' only")
            << QByteArray("x\n0;nur Name\nkein Semikolon\n\n3;A;1\n") << true << QStringList{"A                   1"};
        QTest::newRow("header only") << QByteArray("Header\r\n") << true << QStringList{};
        QTest::newRow("empty") << QByteArray() << true << QStringList{};
        QTest::newRow("UTF-8") << QByteArray("x\n0;Jörg;0511\n") << true << QStringList{"Jörg                0511"};
        // The same name read from Windows-1252 bytes matches the UTF-8 row.
        QTest::newRow("Windows-1252") << QByteArray("x\n0;J\xf6rg;0511\n") << true
                                      << QStringList{"Jörg                0511"};
        QTest::newRow("UTF-8, decomposed")
            << QByteArray("x\n0;Mu\xcc\x88ller-Lu\xcc\x88" "denscheid, Max;0511\n") << true
            << QStringList{"Müller-Lüdenscheid, 0511"};
    }
    void readsBothLayouts()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, withPosition);
        QFETCH(QStringList, entries);
        QCOMPARE(ReadSpeedDialFile(file, withPosition), entries);
    }

    void readsTenThousandLines()
    {
        QByteArray file = "Header\r\n";
        for (int i = 0; i < 10000; ++i)
            file += QByteArray::number(i) + ";Name " + QByteArray::number(10000 - i) + ";Dial=0" + QByteArray::number(i)
                    + ";\r\n";
        const QStringList entries = ReadSpeedDialFile(file, true);
        QCOMPARE(entries.size(), 10000);
        QCOMPARE(entries.first(), QString("Name 1              09999"));
    }
};

QTEST_GUILESS_MAIN(TestSpeedDial)
#include "tst_speeddial.moc"
