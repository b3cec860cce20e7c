/*
 * Tests the vCard helpers. VCardBytes turns five contact values into an eight-line vCard 2.1
 * encoded in Windows-1252. ProposedVCardFileName derives a single file name ending in ".vcf" from
 * a full name. WriteVCardFile writes bytes to a path and reports failures as platform::EInOutError
 * with German messages. Each data row fixes the exact expected bytes or string.
 */
#include "contacts/vcard.h"
#include "platform/core/exception.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace contacts;

class TestVCard : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void cardIsEightLinesInWindows1252_data()
    {
        QTest::addColumn<QStringList>("values"); // fullName, tel1, mobile, tel2, email
        QTest::addColumn<QByteArray>("bytes");
        // Empty values still produce their lines, with nothing after the colon, so every card has
        // exactly eight CR LF-terminated lines.
        QTest::newRow("name and Telefon 1 only")
            << QStringList{"Meier, Hans", "0511 1234", "", "", ""}
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Meier, Hans\r\nTEL;WORK;VOICE:0511 1234\r\n"
                          "TEL;CELL;VOICE:\r\nTEL;HOME;VOICE:\r\nEMAIL;TYPE=internet:\r\nEND:VCARD\r\n");
        // Semicolons, colons and "@" pass through unescaped. The string literal is split after
        // "\xe4" because a following "c" would otherwise be read as part of the hex escape.
        QTest::newRow("all values, umlauts, nothing escaped")
            << QStringList{"Bäcker; Jörg", "+49 (511) 12 34", "0171/555-1", "05 11:2", "jörg@bäcker.de"}
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:B\xe4" "cker; J\xf6rg\r\nTEL;WORK;VOICE:+49 (511) 12 34\r\n"
                          "TEL;CELL;VOICE:0171/555-1\r\nTEL;HOME;VOICE:05 11:2\r\n"
                          "EMAIL;TYPE=internet:j\xf6rg@b\xe4" "cker.de\r\nEND:VCARD\r\n");
        // "Ł" has no Windows-1252 code and becomes "?", while the euro sign maps to the single
        // byte 0x80.
        QTest::newRow("outside the code page, euro inside")
            << QStringList{"Łukasz € Test", "", "", "", ""}
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:?ukasz \x80 Test\r\nTEL;WORK;VOICE:\r\n"
                          "TEL;CELL;VOICE:\r\nTEL;HOME;VOICE:\r\nEMAIL;TYPE=internet:\r\nEND:VCARD\r\n");
        // A "u" followed by a combining diaeresis is composed to "ü" before encoding, so it
        // becomes one byte, not "u?".
        QTest::newRow("letters with combining marks are composed")
            << QStringList{"Mu\u0308ller, Jo\u0308rg", "", "", "", "u\u0308@x.de"}
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:M\xfcller, J\xf6rg\r\nTEL;WORK;VOICE:\r\n"
                          "TEL;CELL;VOICE:\r\nTEL;HOME;VOICE:\r\nEMAIL;TYPE=internet:\xfc@x.de\r\nEND:VCARD\r\n");
        QTest::newRow("empty contact")
            << QStringList{"", "", "", "", ""}
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:\r\nTEL;WORK;VOICE:\r\nTEL;CELL;VOICE:\r\n"
                          "TEL;HOME;VOICE:\r\nEMAIL;TYPE=internet:\r\nEND:VCARD\r\n");
    }
    void cardIsEightLinesInWindows1252()
    {
        QFETCH(QStringList, values);
        QFETCH(QByteArray, bytes);
        QCOMPARE(VCardBytes({values[0], values[1], values[2], values[3], values[4]}), bytes);
    }

    void proposedFileName_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("comma stays") << "Meier, Hans" << "Meier, Hans.vcf";
        QTest::newRow("umlauts stay") << "Bäcker, Jörg" << "Bäcker, Jörg.vcf";
        QTest::newRow("outside the code page") << "Łukasz" << "?ukasz.vcf";
        QTest::newRow("combining marks composed") << "Mu\u0308ller, Jo\u0308rg" << "Müller, Jörg.vcf";
        QTest::newRow("no contact") << "" << ".vcf";
        // Every slash becomes "_", so the name cannot climb out of the chosen folder.
        QTest::newRow("slash cannot lead elsewhere") << "../../etc/x" << ".._.._etc_x.vcf";
        // ".." plus ".vcf" yields an ordinary file name rather than a parent-folder reference.
        QTest::newRow("dot dot alone") << ".." << "...vcf";
        const QChar nul(0);
        QTest::newRow("NUL inside") << QString("Meier") + nul + "Hans" << "Meier_Hans.vcf";
        QTest::newRow("NUL first") << nul + QString("Hans") << "_Hans.vcf";
        // CR, LF, tab, ESC and DEL each become "_", giving A, two underscores, B, one underscore,
        // C, two underscores.
        QTest::newRow("line breaks, tab, escape, delete")
            << "A\r\nB\tC\x1b\x7f" << "A__B_C__.vcf";
        // The name is cut so that it and ".vcf" fill at most 255 bytes: 251 + 4 = 255.
        QTest::newRow("too long, ASCII") << QString(300, 'a') << QString(251, 'a') + ".vcf";
        QTest::newRow("too long, two bytes each")
            << QString(200, QChar(0xE4)) << QString(125, QChar(0xE4)) + ".vcf";
        QTest::newRow("just fits") << QString(251, 'b') << QString(251, 'b') + ".vcf";
    }
    void proposedFileName()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, proposed);
        QCOMPARE(ProposedVCardFileName(fullName), proposed);
        // Joining the proposal to the temporary folder must never yield a "/../" path segment.
        const QString path = QDir(tmp.path()).filePath(ProposedVCardFileName(fullName));
        QVERIFY(!path.contains("/../"));
        // The proposal is a file of its own in the chosen folder.
        WriteVCardFile(path, "BEGIN:VCARD\r\n");
        QCOMPARE(testsupport::ReadFile(path), QByteArray("BEGIN:VCARD\r\n"));
        // The file is removed so that the next data row starts with an empty folder.
        QVERIFY(QFile::remove(path));
    }

    void writeReplacesAnExistingFile()
    {
        const QString path = tmp.filePath("Meier, Hans.vcf");
        testsupport::WriteFile(path, QByteArray(500, 'x'));
        // The existing 500-byte file must be truncated, not partly overwritten; only the 13 new
        // bytes may remain.
        WriteVCardFile(path, "BEGIN:VCARD\r\n");
        QCOMPARE(testsupport::ReadFile(path), QByteArray("BEGIN:VCARD\r\n"));
    }

    void writeFailuresAreIoErrors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder") << "no/such/folder/a.vcf" << QString::fromUtf8("Ungültiger Dateiname");
        QTest::newRow("a folder") << "." << "Dateizugriff verweigert";
        QTest::newRow("empty name") << "" << QString::fromUtf8("Ungültiger Dateiname");
        // Writing to /dev/full fails with ENOSPC, which is errno 28 on Linux.
        QTest::newRow("disk full") << "/dev/full" << "E/A-Fehler 28";
        QTest::newRow("NUL in the name") << QString("a") + QChar(0) + "b.vcf" << QString::fromUtf8("Ungültiger Dateiname");
    }
    void writeFailuresAreIoErrors()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        // Relative paths are placed in the temporary folder, while the empty name and absolute
        // paths are used as given.
        if (!path.isEmpty() && !path.startsWith('/'))
            path = tmp.filePath(path);
        QString error = "<no error>";
        try {
            WriteVCardFile(path, "BEGIN:VCARD\r\n");
        } catch (const platform::EInOutError &e) {
            error = e.Message();
        }
        QCOMPARE(error, message);
    }
};

QTEST_GUILESS_MAIN(TestVCard)
#include "tst_vcard.moc"
