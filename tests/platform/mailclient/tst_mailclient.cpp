/*
 * Tests contact cards on two levels. ReadContactCard and UpdateContactCard turn raw vCard bytes
 * into the eight values of TContactFields and back. TOpOutlook and TOpContactsDataSet present the
 * .vcf files of a folder tree under a root path as a data set that can be opened, posted to and
 * deleted from. init rebuilds the same small tree before every test. OpenContacts makes the needed
 * calls in order: set the root, connect, attach the data set, name the list, then open. The
 * reading tests fix how versions, encodings and telephone kinds map to fields, and the writing
 * tests fix that only lines of changed fields change.
 */
#include "platform/core/textcodec.h"
#include "platform/mailclient/outlook.h"
#include "platform/mailclient/vcardcard.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace platform;

namespace {

QByteArray Crlf(const char *text)
{
    // Lets card text be written with \n; each LF becomes the CRLF that most test cards use.
    return QByteArray(text).replace("\n", "\r\n");
}

template <typename Fn>
QString ErrorOf(Fn fn)
{
    try {
        fn();
    } catch (const Exception &error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

QStringList Row(const TDataSet &ds)
{
    // Values of the record under the cursor, in field order.
    QStringList values;
    for (int i = 0; i < ds.FieldCount(); ++i)
        values << ds.Value(ds.RecNo(), i);
    return values;
}

// The contacts folder "kontakte" of the tree under root, opened as a data set.
struct OpenContacts {
    // Declared before kontakte, which is given a pointer to it. Members are destroyed in reverse
    // order, so the data set goes first.
    TOpOutlook outlook;
    TOpContactsDataSet kontakte{"kontakte"};

    explicit OpenContacts(const QString &root)
    {
        outlook.SetRootPath(root);
        outlook.SetConnected(true);
        kontakte.SetOutlook(&outlook);
        kontakte.SetListName("kontakte");
        kontakte.Open();
    }
};

} // namespace

class TestMailClient : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString root;

private slots:
    void init()
    {
        // Qt runs init before each test, so every test starts with a card "Erster" in
        // Privat/Kontakte, a card "Zweiter" in kontakte, and the cardless folder Leer. The shared
        // directory is cleared first.
        root = dir.filePath("contacts");
        QDir(root).removeRecursively();
        QDir().mkpath(root + "/Privat/Kontakte");
        QDir().mkpath(root + "/kontakte");
        QDir().mkpath(root + "/Leer");
        testsupport::WriteFile(root + "/Privat/Kontakte/a.vcf",
                               Crlf("BEGIN:VCARD\nVERSION:3.0\nN:Erster;Eintrag;;;\nTEL;TYPE=WORK:1\nEND:VCARD\n"));
        testsupport::WriteFile(root + "/kontakte/a.vcf",
                               Crlf("BEGIN:VCARD\nVERSION:3.0\nN:Zweiter;Eintrag;;;\nTEL;TYPE=WORK:2\nEND:VCARD\n"));
    }

    void readsTheFieldsOfEachVersion_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QStringList>("fields");
        // Field order: First, Last, Email, Business, Home, Mobile, Business 2, Home 2, and N gives
        // the family name first. In 2.1, WORK fills Business and then Business 2, HOME fills Home
        // and then Home 2, CELL fills Mobile and FAX fills nothing.
        QTest::newRow("2.1 with bare types, charset and quoted-printable")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1:M\xfcller;J\xfcrgen\nTEL;WORK;VOICE:0511 1\n"
                    "TEL;CELL:0172\nTEL;HOME:0511 2\nTEL;WORK:0511 3\nTEL;HOME:0511 4\nTEL;FAX:0511 9\n"
                    "EMAIL;PREF;INTERNET:a@b.example\n"
                    "NOTE;ENCODING=QUOTED-PRINTABLE:lange=\n Zeile\nEND:VCARD\n")
            << QStringList{"Jürgen", "Müller", "a@b.example", "0511 1", "0511 2", "0172", "0511 3", "0511 4"};
        // The '=' at the line end joins the name across lines before the bytes are decoded as
        // UTF-8.
        QTest::newRow("2.1 quoted-printable name in UTF-8")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Sch=C3=BCtte;J=C3=BC=\nrgen\n"
                    "TEL;HOME:1\nEND:VCARD\n")
            << QStringList{"Jürgen", "Schütte", "", "", "1", "", "", ""};
        // Unfolding drops the break and one blank, so "+49 (511)" followed by " 12 34" gives "+49
        // (511) 12 34". The item1. group and the lowercase type are accepted.
        QTest::newRow("3.0 escapes and folded lines")
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nN:M\\,ller\\; Sohn;Hans;;;\nFN:x\nTEL;TYPE=WORK,VOICE:+49 (511)\n  12 34\n"
                    "item1.TEL;type=CELL:0171\nEMAIL;TYPE=INTERNET:h@x.example\nEND:VCARD\n")
            << QStringList{"Hans", "M,ller; Sohn", "h@x.example", "+49 (511) 12 34", "", "0171", "", ""};
        // The quoted TYPE list is split on commas, and the tel: scheme of the uri value is
        // removed.
        QTest::newRow("4.0 with quoted types and tel URIs")
            << Crlf("BEGIN:VCARD\nVERSION:4.0\nN:Doe;Jane;;;\nTEL;VALUE=uri;TYPE=\"work,voice\":tel:+49-511-1\n"
                    "TEL;TYPE=home:0511\nEND:VCARD\n")
            << QStringList{"Jane", "Doe", "", "+49-511-1", "0511", "", "", ""};
        QTest::newRow("Windows-1252 without a charset")
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nN:W\xf6hler;K\xe4the;;;\nTEL;TYPE=HOME:1\nEND:VCARD\n")
            << QStringList{"Käthe", "Wöhler", "", "", "1", "", "", ""};
        // A TEL without a kind fills Business.
        QTest::newRow("UTF-16 with a byte-order mark")
            << QByteArray("\xFF\xFE", 2)
                   + QStringEncoder(QStringEncoder::Utf16LE)
                         .encode(QString::fromUtf8("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Öz;Ayşe;;;\r\nTEL:5\r\nEND:VCARD\r\n"))
            << QStringList{"Ayşe", "Öz", "", "5", "", "", "", ""};
        QTest::newRow("2.1 ENCODING=8BIT with a charset, and without")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=8BIT:M\xfcller;J\xfcrgen\n"
                    "TEL;HOME;ENCODING=8BIT:0511 1\nEND:VCARD\n")
            << QStringList{"Jürgen", "Müller", "", "", "0511 1", "", "", ""};
        // Dots, commas and quotes in parameter values do not split anything. The labelled TEL has
        // no kind and lands in Business 2 because Business is taken.
        QTest::newRow("parameter values with dots, commas and quotes")
            << Crlf("BEGIN:VCARD\nVERSION:4.0\nN;SORT-AS=\"v.d. Berg,Jan\":v.d. Berg;Jan;;;\n"
                    "ADR;LABEL=\"Hauptstr. 1, Hann. M\xc3\xbcnden\":;;Hauptstr. 1;Hann. M\xc3\xbcnden;;;\n"
                    "TEL;PID=1.1,2.1;TYPE=work:0511 1\nTEL;X-LABEL=Dr.med.:1\nEND:VCARD\n")
            << QStringList{"Jan", "v.d. Berg", "", "0511 1", "", "", "1", ""};
        // CAR, ISDN, PCS, VIDEO, PAGER, fax and unknown kinds fill nothing. WORK,VOICE takes
        // Business even though it comes after the VOICE number, which then takes Business 2,
        // leaving no place for the kindless 0511 2.
        QTest::newRow("other kinds fill nothing, marked work numbers come first")
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nN:K;A;;;\nTEL;TYPE=CAR:0171 999\nTEL;TYPE=ISDN:0511 888\n"
                    "TEL;TYPE=VOICE:0511 1\nTEL;TYPE=WORK,VOICE:0511 777\nTEL;TYPE=PCS:2\nTEL;TYPE=X-EIGENE:3\n"
                    "TEL;TYPE=VIDEO:4\nTEL;TYPE=WORK,FAX:5\nTEL;TYPE=PAGER:6\nTEL:0511 2\nEND:VCARD\n")
            << QStringList{"A", "K", "", "0511 777", "", "", "0511 1", ""};
        // 3 and 5 fill both business places, CELL wins over WORK for 4, and the kindless 1 and 6
        // are dropped.
        QTest::newRow("two marked work numbers leave none to the others")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nTEL:1\nTEL;HOME:2\nTEL;WORK:3\nTEL;CELL;WORK:4\nTEL;WORK;VOICE:5\n"
                    "TEL;PREF:6\nEND:VCARD\n")
            << QStringList{"", "", "", "3", "2", "4", "5", ""};
        QTest::newRow("decomposed letters read composed")
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nN:Mu\xcc\x88ller;Jo\xcc\x88rg;;;\nTEL:1\nEND:VCARD\n")
            << QStringList{"Jörg", "Müller", "", "1", "", "", "", ""};
        // In 2.1 the continuation blank is kept: "0511" and " 22" give "0511 22". The base64 data
        // runs up to the empty line, and the BASE64 email is not read.
        QTest::newRow("2.1 folding keeps the blank; BASE64 on lines of its own")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN:Lang;Foto\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\n/9j/4AAQSkZJRgABAQ\n"
                    "AAAQABAAD\n\nTEL;HOME:0511\n 22\nEMAIL;INTERNET;BASE64:YUBiLmV4YW1wbGU=\nEND:VCARD\n")
            << QStringList{"Foto", "Lang", "", "", "0511 22", "", "", ""};
        QTest::newRow("3.0 escapes, quoted-printable line breaks, charsets of the converter")
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nN:Back\\\\slash\\nZeile;Ha\\,ns\\:;;;\n"
                    "TEL;TYPE=HOME;ENCODING=QUOTED-PRINTABLE:zwei=0D=0AZeilen\n"
                    "TEL;TYPE=CELL;CHARSET=ISO-8859-15:\xa4 5\nEND:VCARD\n")
            << QStringList{"Ha,ns\\:", "Back\\slash\nZeile", "", "", "zwei\nZeilen", "€ 5", "", ""};
        // The card nested after AGENT is skipped.
        QTest::newRow("a card inside the card is not the contact")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nAGENT:\nBEGIN:VCARD\nVERSION:2.1\nN:Agent;Ina\nTEL;WORK:9\n"
                    "END:VCARD\nN:Chef;Carl\nTEL;WORK:1\nEND:VCARD\n")
            << QStringList{"Carl", "Chef", "", "1", "", "", "", ""};
        // "01" and a lone CR followed by " 71" unfold to "0171", and the last line needs no line
        // end.
        QTest::newRow("line feeds and carriage returns alone")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\rN:A;B;;;\nTEL;TYPE=CELL:01\r 71\nEND:VCARD")
            << QStringList{"B", "A", "", "", "", "0171", "", ""};
    }
    void readsTheFieldsOfEachVersion()
    {
        QFETCH(QByteArray, card);
        QFETCH(QStringList, fields);
        TContactFields read;
        QString reason;
        QVERIFY2(ReadContactCard(card, read, reason), qPrintable(reason));
        QCOMPARE(read.Values(), fields);
    }

    void damagedCardsGiveAReason_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("reason");
        // Blanks alone count as empty. A card with no END, or whose only END closes an inner card,
        // is damaged.
        QTest::newRow("empty") << QByteArray("  \r\n") << "Die Datei ist leer.";
        QTest::newRow("no card") << QByteArray("Hallo Welt\r\n") << "Die Datei enthält keine Visitenkarte.";
        QTest::newRow("other object") << Crlf("BEGIN:VCALENDAR\nVERSION:2.0\nEND:VCALENDAR\n")
                                      << "Die Datei enthält keine Visitenkarte.";
        QTest::newRow("cut short") << Crlf("BEGIN:VCARD\nVERSION:3.0\nN:Halb;Karte;;;\nTEL:1")
                                   << "Die Visitenkarte ist beschädigt.";
        QTest::newRow("only a card inside") << Crlf("BEGIN:VCARD\nAGENT:\nBEGIN:VCARD\nEND:VCARD\n")
                                            << "Die Visitenkarte ist beschädigt.";
    }
    void damagedCardsGiveAReason()
    {
        QFETCH(QByteArray, card);
        QFETCH(QString, reason);
        TContactFields read;
        QString actual;
        QVERIFY(!ReadContactCard(card, read, actual));
        QCOMPARE(actual, reason);
    }

    void connectingNeedsAReadableRoot()
    {
        TOpOutlook outlook;
        outlook.SetRootPath(dir.filePath("missing"));
        // A missing root makes connecting throw and leaves the object disconnected, and the same
        // object connects once it is given an existing root.
        QCOMPARE(ErrorOf([&] { outlook.SetConnected(true); }), QString("Failed to create Outlook instance."));
        QVERIFY(!outlook.Connected());
        outlook.SetRootPath(root);
        outlook.SetConnected(true);
        QVERIFY(outlook.Connected());
    }

    void theFirstContactsFolderOfTheNameOpens()
    {
        TOpOutlook outlook;
        outlook.SetRootPath(root);
        outlook.SetConnected(true);
        const TOpFolder tree = outlook.Folders();
        // Three top-level folders, and Leer, holding no cards, is not a contacts folder.
        QCOMPARE(tree.Children.size(), 3);
        QVERIFY(!outlook.FindContactsFolder("Leer"));

        TOpContactsDataSet kontakte("kontakte");
        kontakte.SetOutlook(&outlook);
        // The name is matched without regard to case, so two folders fit and the first in the tree
        // is opened.
        kontakte.SetListName("KONTAKTE");
        kontakte.Open();
        // "kontakte" comes before "Privat" in the tree.
        QCOMPARE(kontakte.FieldByName("LastName").AsString(), QString("Zweiter"));
        kontakte.SetListName("Leer");
        // A failed open leaves the data set closed. Being disconnected fails the same way even
        // when the name is valid.
        QCOMPARE(ErrorOf([&] { kontakte.Open(); }), QString("Failed to connect to address list."));
        QVERIFY(!kontakte.Active());
        outlook.SetConnected(false);
        kontakte.SetListName("Kontakte");
        QCOMPARE(ErrorOf([&] { kontakte.Open(); }), QString("Failed to connect to address list."));
    }

    void badCardsAreReportedAndTheRestRead()
    {
        const QString folder = root + "/kontakte/";
        // b.vcf is empty and c.vcf holds no card, while d.vcf is valid with a 5000-character note
        // and a 100-digit home number.
        testsupport::WriteFile(folder + "b.vcf", QByteArray());
        testsupport::WriteFile(folder + "c.vcf", "kaputt");
        QString longNote = QString(5000, 'x');
        testsupport::WriteFile(folder + "d.vcf", Crlf("BEGIN:VCARD\nVERSION:3.0\nN:Lang;Karte;;;\nNOTE:")
                                                     + longNote.toUtf8() + Crlf("\nTEL;TYPE=HOME:")
                                                     + QByteArray(100, '7') + Crlf("\nEND:VCARD\n"));
        OpenContacts opened(root);
        TOpContactsDataSet &kontakte = opened.kontakte;
        // Bad files are reported with their names and do not stop the open, so a.vcf and d.vcf are
        // the records.
        QCOMPARE(kontakte.RecordCount(), 2);
        QCOMPARE(kontakte.Problems(),
                 QStringList({"b.vcf: Die Datei ist leer.", "c.vcf: Die Datei enthält keine Visitenkarte."}));
        kontakte.Last();
        // The 100-digit number comes back cut to 64 characters.
        QCOMPARE(kontakte.FieldByName("HomeTelephoneNumber").AsString(), QString(64, '7'));
    }

    void aPostedEditWritesTheCardBackAndDeleteRemovesIt()
    {
        const QString file = root + "/kontakte/a.vcf";
        testsupport::WriteFile(file, Crlf("BEGIN:VCARD\nVERSION:3.0\nUID:42\nN:Zweiter;Eintrag;Dr.;;\nFN:E Z\n"
                                          "TEL;TYPE=WORK:2\nTEL;TYPE=HOME:3\nX-CUSTOM;A=b:bleibt\nEND:VCARD\n"));
        OpenContacts opened(root);
        TOpContactsDataSet &kontakte = opened.kontakte;
        // The comma is escaped in N, the cleared home number's line is removed, and the new mobile
        // line goes just before END. UID, FN, the Dr. part and X-CUSTOM stay as they were.
        kontakte.SetFieldValue(kontakte.FieldIndex("LastName"), "Müller, Sohn");
        kontakte.SetFieldValue(kontakte.FieldIndex("HomeTelephoneNumber"), "");
        kontakte.SetFieldValue(kontakte.FieldIndex("MobileTelephoneNumber"), "0171 1");
        kontakte.Post();
        QCOMPARE(testsupport::ReadFile(file),
                 Crlf("BEGIN:VCARD\nVERSION:3.0\nUID:42\nN:Müller\\, Sohn;Eintrag;Dr.;;\nFN:E Z\nTEL;TYPE=WORK:2\n"
                      "X-CUSTOM;A=b:bleibt\nTEL;TYPE=CELL,VOICE:0171 1\nEND:VCARD\n"));
        kontakte.Close();
        // Reopening parses the written file, and Delete removes both the file and the record.
        kontakte.Open();
        QCOMPARE(Row(kontakte), QStringList({"Eintrag", "Müller, Sohn", "", "2", "", "0171 1", "", ""}));
        kontakte.Delete();
        QVERIFY(!QFile::exists(file));
        QCOMPARE(kontakte.RecordCount(), 0);
    }

    void writingBackChangesOnlyTheLinesOfChangedFields_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QStringList>("fields"); // First, Last, Email, Business, Home, Mobile, Business 2, Home 2
        QTest::addColumn<QByteArray>("updated");
        // The card without N gets one after VERSION, with five parts. The second card in the file
        // is not the contact and stays byte for byte.
        QTest::newRow("a card without name gets one; a second card is left alone")
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Firma\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nN:Zwei;Karte;;;\nEND:VCARD\n")
            << QStringList{"", "Firma", "", "", "1", "", "", ""}
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nN:Firma;;;;\nFN:Firma\nTEL;TYPE=HOME,VOICE:1\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nN:Zwei;Karte;;;\nEND:VCARD\n");
        // The changed number is rewritten on its own line with its TYPE kept.
        QTest::newRow("a number keeps its kind; others of other kinds stay")
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nN:K;A;;;\nTEL;TYPE=CAR:0171 999\nTEL;TYPE=ISDN:0511 888\n"
                    "TEL;TYPE=WORK,VOICE:0511 777\nEND:VCARD\n")
            << QStringList{"A", "K", "", "0511 700", "", "", "", ""}
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nN:K;A;;;\nTEL;TYPE=CAR:0171 999\nTEL;TYPE=ISDN:0511 888\n"
                    "TEL;TYPE=WORK,VOICE:0511 700\nEND:VCARD\n");
        // Removing the first WORK line would move 2 up into Business on reading, so that line
        // stays with no value. The cleared cell line has nothing behind it and is removed.
        QTest::newRow("a cleared number whose place another would take stays, empty")
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nTEL;TYPE=WORK:1\nTEL;TYPE=WORK:2\nTEL;TYPE=WORK:3\nTEL;TYPE=CELL:4\n"
                    "END:VCARD\n")
            << QStringList{"", "", "", "", "", "", "2", ""}
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nTEL;TYPE=WORK:\nTEL;TYPE=WORK:2\nTEL;TYPE=WORK:3\nEND:VCARD\n");
        // The first number has no kind, so the added Business 2 gets none either. Home 2 needs a
        // Home before it, so an empty HOME line is written first.
        QTest::newRow("a second number after one without a kind has none either")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN:A;B\nTEL:1\nEND:VCARD\n")
            << QStringList{"B", "A", "", "1", "", "", "2", "3"}
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN:A;B\nTEL:1\nTEL;VOICE:2\nTEL;HOME;VOICE:\nTEL;HOME;VOICE:3\nEND:VCARD\n");
        QTest::newRow("2.1: line breaks quoted-printable, backslash and semicolon escaped, UTF-8 marked")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:A;B;Dr.=0D=0Amed.\n"
                    "TEL;WORK;ENCODING=QUOTED-PRINTABLE:1\nEND:VCARD\n")
            << QStringList{"Jörg\nZeile", "Semi;Colon\\", "", "1 = 2", "", "", "", ""}
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Semi\\;Colon\\\\;"
                    "J=C3=B6rg=0D=0AZeile;Dr.=0D=0Amed.\nTEL;WORK:1 = 2\nEND:VCARD\n");
        // The decomposed name is composed and the 4.0 number gets a tel: scheme, which reading
        // strips again, so "tel:0171" is written as tel:tel:0171.
        QTest::newRow("3.0: escapes, composed letters, a number that looks like a URI")
            << Crlf("BEGIN:VCARD\nVERSION:4.0\nN:A;B;;;\nTEL;VALUE=uri;TYPE=cell:tel:+49-171\nEND:VCARD\n")
            << QStringList{"Zwei\nZeilen", "Mu\u0308ller, Sohn", "", "", "", "tel:0171", "", ""}
            << Crlf("BEGIN:VCARD\nVERSION:4.0\nN:M\xc3\xbcller\\, Sohn;Zwei\\nZeilen;;;\nTEL;TYPE=cell:tel:tel:0171\n"
                    "END:VCARD\n");
        // The NOTE's soft break would take in the next line, so the new TEL goes before the NOTE
        // line.
        QTest::newRow("a new line goes before a quoted-printable line that END stopped")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN:A;B\nNOTE;QUOTED-PRINTABLE:offen=\nEND:VCARD\n")
            << QStringList{"B", "A", "", "", "", "0171", "", ""}
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN:A;B\nTEL;CELL;VOICE:0171\nNOTE;QUOTED-PRINTABLE:offen=\nEND:VCARD\n");
        // Text that Windows-1252 can hold stays in it, and only the home line, which it cannot
        // hold, is marked and written as UTF-8.
        QTest::newRow("Windows-1252 where it holds the text, UTF-8 where it does not")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN:B\xe4r;Uwe\nTEL;HOME:1\nEND:VCARD\n")
            << QStringList{"Jörg", "Bär", "", "", "Ayşe", "", "", ""}
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN:B\xe4r;J\xf6rg\nTEL;HOME;CHARSET=UTF-8:Ay\xc5\x9f" "e\nEND:VCARD\n");
        QTest::newRow("line feeds stay line feeds")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:A;B;;;\nEND:VCARD\n")
            << QStringList{"B", "A", "", "", "", "1", "", ""}
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:A;B;;;\nTEL;TYPE=CELL,VOICE:1\nEND:VCARD\n");
    }
    void writingBackChangesOnlyTheLinesOfChangedFields()
    {
        QFETCH(QByteArray, original);
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, updated);
        QByteArray written;
        QString reason;
        QVERIFY2(UpdateContactCard(original, TContactFields::FromValues(fields), written, reason), qPrintable(reason));
        QCOMPARE(written, updated);
        TContactFields read;
        QVERIFY2(ReadContactCard(written, read, reason), qPrintable(reason));
        // The writer composes decomposed letters, so the values read back are compared with the
        // NFC form of the input.
        QStringList composed;
        for (const QString &value : fields)
            composed << value.normalized(QString::NormalizationForm_C);
        QCOMPARE(read.Values(), composed);
    }

    void aUtf16CardIsWrittenBackWithOneMark_data()
    {
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<int>("encoding");
        QTest::newRow("little endian") << QByteArray("\xFF\xFE", 2) << int(QStringEncoder::Utf16LE);
        QTest::newRow("big endian") << QByteArray("\xFE\xFF", 2) << int(QStringEncoder::Utf16BE);
        QTest::newRow("little endian without a mark") << QByteArray() << int(QStringEncoder::Utf16LE);
    }
    void aUtf16CardIsWrittenBackWithOneMark()
    {
        QFETCH(QByteArray, mark);
        QFETCH(int, encoding);
        const auto utf16 = [&](const QString &text) {
            // Puts the row's mark, which is empty in the last row, in front of the text, so the
            // output must carry exactly one mark or none.
            return mark + QStringEncoder(QStringEncoder::Encoding(encoding)).encode(text);
        };
        const QByteArray original = utf16("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Öz;Ayşe;;;\r\nTEL:5\r\nEND:VCARD\r\n");
        TContactFields fields;
        QString reason;
        QVERIFY(ReadContactCard(original, fields, reason));
        fields.FirstName = "Şule";
        QByteArray written;
        QVERIFY(UpdateContactCard(original, fields, written, reason));
        QCOMPARE(written, utf16("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Öz;Şule;;;\r\nTEL:5\r\nEND:VCARD\r\n"));
        TContactFields read;
        QVERIFY2(ReadContactCard(written, read, reason), qPrintable(reason));
        QCOMPARE(read.FirstName, QString("Şule"));
    }

    void anUnchangedCardIsWrittenBackAsItWas()
    {
        // With no field changed, the output equals the input byte for byte, including the
        // quoted-printable N and the text after END.
        const QByteArray original = Crlf("BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE:=41;B\n"
                                         "TEL;CELL:1\nEND:VCARD\ntrailing");
        TContactFields fields;
        QString reason;
        QVERIFY(ReadContactCard(original, fields, reason));
        QByteArray written;
        QVERIFY(UpdateContactCard(original, fields, written, reason));
        QCOMPARE(written, original);
        QVERIFY(!UpdateContactCard("kaputt", fields, written, reason));
        QCOMPARE(reason, QString("Die Datei enthält keine Visitenkarte."));
    }

    // Linear time: a card with a 1 MB photo reads at once (bench/pendrel_bench measures it).
    void aLargePhotoIsPassedOver()
    {
        QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Foto;Gro\xc3\x9f;;;\r\nPHOTO;ENCODING=b;TYPE=JPEG:";
        // 1024*1024/74 = 14169 folded lines of 74 letters make 1048506 bytes of photo, and the
        // edit may change only the CELL value.
        for (int i = 0; i < 1024 * 1024 / 74; ++i)
            card += QByteArray(74, 'A') + "\r\n ";
        card += "AA==\r\nTEL;TYPE=CELL:0171\r\nEND:VCARD\r\n";
        TContactFields fields;
        QString reason;
        QVERIFY2(ReadContactCard(card, fields, reason), qPrintable(reason));
        QCOMPARE(fields.Values(), QStringList({"Groß", "Foto", "", "", "", "0171", "", ""}));
        QByteArray written;
        fields.MobileTelephoneNumber = "0172";
        QVERIFY(UpdateContactCard(card, fields, written, reason));
        QCOMPARE(written, QByteArray(card).replace("CELL:0171", "CELL:0172"));
    }

    void anEditedWindows1252CardStaysWindows1252()
    {
        const QString file = root + "/kontakte/a.vcf";
        testsupport::WriteFile(file, Crlf("BEGIN:VCARD\nVERSION:2.1\nN:B\xe4r;Uwe\nTEL;HOME:1\nEND:VCARD\n"));
        TContactFields fields;
        QString reason;
        QVERIFY(ReadContactCard(testsupport::ReadFile(file), fields, reason));
        fields.FirstName = QString::fromUtf8("Jörg");
        QByteArray written;
        QVERIFY(UpdateContactCard(testsupport::ReadFile(file), fields, written, reason));
        // Jörg is written in Windows-1252 like the rest of the card, with no charset.
        QCOMPARE(written, Crlf("BEGIN:VCARD\nVERSION:2.1\nN:B\xe4r;J\xf6rg\nTEL;HOME:1\nEND:VCARD\n"));
    }

    void filesThatAreNoCardsAreListed()
    {
        const QString folder = root + "/kontakte/";
        // The link to /dev/zero and the FIFO are not regular files, and the link into nothing
        // gives the system's error text.
        QVERIFY(QFile::link("/dev/zero", folder + "null.vcf"));
        QVERIFY(QFile::link(folder + "fehlt", folder + "weg.vcf"));
        QVERIFY(::mkfifo(QFile::encodeName(folder + "rohr.vcf").constData(), 0600) == 0);
        {
            QFile big(folder + "riesig.vcf");
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write("BEGIN:VCARD\r\n");
            // 16*1024*1024+1 = 16777217 bytes, one byte over the 16 MB limit.
            QVERIFY(big.resize(16 * 1024 * 1024 + 1));
        }
        // A card with a photo of a few MB is no trouble.
        QByteArray photo = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Foto;Eva;;;\r\nPHOTO;ENCODING=b:";
        // Adds 76-byte folded pieces until the photo passes 6 MB.
        while (photo.size() < 6 * 1024 * 1024)
            photo += QByteArray(74, 'B') + "\r\n ";
        testsupport::WriteFile(folder + "foto.vcf", photo + "B\r\nTEL:2\r\nEND:VCARD\r\n");
        OpenContacts opened(root);
        TOpContactsDataSet &kontakte = opened.kontakte;
        // a.vcf and foto.vcf are the records, and the problems are listed in file name order.
        QCOMPARE(kontakte.RecordCount(), 2);
        QCOMPARE(kontakte.Problems(), QStringList({"null.vcf: Die Datei ist keine gewöhnliche Datei.",
                                                   "riesig.vcf: Die Datei ist größer als 16 MB.",
                                                   "rohr.vcf: Die Datei ist keine gewöhnliche Datei.",
                                                   "weg.vcf: No such file or directory"}));
        QCOMPARE(kontakte.FieldByName("LastName").AsString(), QString("Zweiter"));
        kontakte.Last();
        QCOMPARE(kontakte.FieldByName("BusinessTelephoneNumber").AsString(), QString("2"));
    }

    void aWriteThatTheDiskCutsShortLeavesTheCard()
    {
        const QString file = root + "/kontakte/a.vcf";
        const QByteArray original = testsupport::ReadFile(file);
        OpenContacts opened(root);
        TOpContactsDataSet &kontakte = opened.kontakte;
        // 60 letters make the card larger than the original, whose size is the limit.
        kontakte.SetFieldValue(kontakte.FieldIndex("LastName"), QString(60, 'x'));
        QString error;
        {
            testsupport::FileSizeLimit full(original.size());
            error = ErrorOf([&] { kontakte.Post(); });
        }
        QVERIFY2(error.startsWith("Kontakt " + file + " kann nicht geschrieben werden: Datenträger voll"),
                 qPrintable(error));
        // The card and the folder are unchanged, with no extra file left behind.
        QCOMPARE(testsupport::ReadFile(file), original);
        QCOMPARE(QDir(root + "/kontakte").entryList(QDir::Files), QStringList{"a.vcf"});
        // The edit is kept: a second post once there is room writes it.
        kontakte.Post();
        QVERIFY(testsupport::ReadFile(file).contains("N:" + QByteArray(60, 'x') + ";Eintrag;;;\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestMailClient)
#include "tst_mailclient.moc"
