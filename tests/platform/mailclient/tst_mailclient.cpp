#include "platform/core/textcodec.h"
#include "platform/mailclient/outlook.h"
#include "platform/mailclient/vcardcard.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

namespace {

QByteArray Crlf(const char *text)
{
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
    QStringList values;
    for (int i = 0; i < ds.FieldCount(); ++i)
        values << ds.Value(ds.RecNo(), i);
    return values;
}

} // namespace

class TestMailClient : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString root;

private slots:
    void init()
    {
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
        QTest::newRow("2.1 with bare types, charset and quoted-printable")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1:M\xfcller;J\xfcrgen\nTEL;WORK;VOICE:0511 1\n"
                    "TEL;CELL:0172\nTEL;HOME:0511 2\nTEL;WORK:0511 3\nTEL;HOME:0511 4\nTEL;FAX:0511 9\n"
                    "EMAIL;PREF;INTERNET:a@b.example\n"
                    "NOTE;ENCODING=QUOTED-PRINTABLE:lange=\n Zeile\nEND:VCARD\n")
            << QStringList{"Jürgen", "Müller", "a@b.example", "0511 1", "0511 2", "0172", "0511 3", "0511 4"};
        QTest::newRow("2.1 quoted-printable name in UTF-8")
            << Crlf("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Sch=C3=BCtte;J=C3=BC=\nrgen\n"
                    "TEL;HOME:1\nEND:VCARD\n")
            << QStringList{"Jürgen", "Schütte", "", "", "1", "", "", ""};
        QTest::newRow("3.0 escapes and folded lines")
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nN:M\\,ller\\; Sohn;Hans;;;\nFN:x\nTEL;TYPE=WORK,VOICE:+49 (511)\n  12 34\n"
                    "item1.TEL;type=CELL:0171\nEMAIL;TYPE=INTERNET:h@x.example\nEND:VCARD\n")
            << QStringList{"Hans", "M,ller; Sohn", "h@x.example", "+49 (511) 12 34", "", "0171", "", ""};
        QTest::newRow("4.0 with quoted types and tel URIs")
            << Crlf("BEGIN:VCARD\nVERSION:4.0\nN:Doe;Jane;;;\nTEL;VALUE=uri;TYPE=\"work,voice\":tel:+49-511-1\n"
                    "TEL;TYPE=home:0511\nEND:VCARD\n")
            << QStringList{"Jane", "Doe", "", "+49-511-1", "0511", "", "", ""};
        QTest::newRow("Windows-1252 without a charset")
            << Crlf("BEGIN:VCARD\nVERSION:3.0\nN:W\xf6hler;K\xe4the;;;\nTEL;TYPE=HOME:1\nEND:VCARD\n")
            << QStringList{"Käthe", "Wöhler", "", "", "1", "", "", ""};
        QTest::newRow("UTF-16 with a byte-order mark")
            << QByteArray("\xFF\xFE", 2)
                   + QStringEncoder(QStringEncoder::Utf16LE)
                         .encode(QString::fromUtf8("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Öz;Ayşe;;;\r\nTEL:5\r\nEND:VCARD\r\n"))
            << QStringList{"Ayşe", "Öz", "", "5", "", "", "", ""};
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
        QTest::newRow("empty") << QByteArray("  \r\n") << "Die Datei ist leer.";
        QTest::newRow("no card") << QByteArray("Hallo Welt\r\n") << "Die Datei enthält keine Visitenkarte.";
        QTest::newRow("other object") << Crlf("BEGIN:VCALENDAR\nVERSION:2.0\nEND:VCALENDAR\n")
                                      << "Die Datei enthält keine Visitenkarte.";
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
        QCOMPARE(tree.Children.size(), 3);
        QVERIFY(!outlook.FindContactsFolder("Leer"));

        TOpContactsDataSet kontakte("kontakte");
        kontakte.SetOutlook(&outlook);
        kontakte.SetListName("KONTAKTE");
        kontakte.Open();
        // "kontakte" comes before "Privat" in the tree.
        QCOMPARE(kontakte.FieldByName("LastName").AsString(), QString("Zweiter"));
        kontakte.SetListName("Leer");
        QCOMPARE(ErrorOf([&] { kontakte.Open(); }), QString("Failed to connect to address list."));
        QVERIFY(!kontakte.Active());
        outlook.SetConnected(false);
        kontakte.SetListName("Kontakte");
        QCOMPARE(ErrorOf([&] { kontakte.Open(); }), QString("Failed to connect to address list."));
    }

    void badCardsAreReportedAndTheRestRead()
    {
        const QString folder = root + "/kontakte/";
        testsupport::WriteFile(folder + "b.vcf", QByteArray());
        testsupport::WriteFile(folder + "c.vcf", "kaputt");
        QString longNote = QString(5000, 'x');
        testsupport::WriteFile(folder + "d.vcf", Crlf("BEGIN:VCARD\nVERSION:3.0\nN:Lang;Karte;;;\nNOTE:")
                                                     + longNote.toUtf8() + Crlf("\nTEL;TYPE=HOME:")
                                                     + QByteArray(100, '7') + Crlf("\nEND:VCARD\n"));
        TOpOutlook outlook;
        outlook.SetRootPath(root);
        outlook.SetConnected(true);
        TOpContactsDataSet kontakte("kontakte");
        kontakte.SetOutlook(&outlook);
        kontakte.SetListName("kontakte");
        kontakte.Open();
        QCOMPARE(kontakte.RecordCount(), 2);
        QCOMPARE(kontakte.Problems(),
                 QStringList({"b.vcf: Die Datei ist leer.", "c.vcf: Die Datei enthält keine Visitenkarte."}));
        kontakte.Last();
        QCOMPARE(kontakte.FieldByName("HomeTelephoneNumber").AsString(), QString(64, '7'));
    }

    void aPostedEditWritesTheCardBackAndDeleteRemovesIt()
    {
        const QString file = root + "/kontakte/a.vcf";
        testsupport::WriteFile(file, Crlf("BEGIN:VCARD\nVERSION:3.0\nUID:42\nN:Zweiter;Eintrag;Dr.;;\nFN:E Z\n"
                                          "TEL;TYPE=WORK:2\nTEL;TYPE=HOME:3\nX-CUSTOM;A=b:bleibt\nEND:VCARD\n"));
        TOpOutlook outlook;
        outlook.SetRootPath(root);
        outlook.SetConnected(true);
        TOpContactsDataSet kontakte("kontakte");
        kontakte.SetOutlook(&outlook);
        kontakte.SetListName("kontakte");
        kontakte.Open();
        kontakte.SetFieldValue(kontakte.FieldIndex("LastName"), "Müller, Sohn");
        kontakte.SetFieldValue(kontakte.FieldIndex("HomeTelephoneNumber"), "");
        kontakte.SetFieldValue(kontakte.FieldIndex("MobileTelephoneNumber"), "0171 1");
        kontakte.Post();
        QCOMPARE(testsupport::ReadFile(file),
                 Crlf("BEGIN:VCARD\nVERSION:3.0\nUID:42\nN:Müller\\, Sohn;Eintrag;Dr.;;\nFN:E Z\nTEL;TYPE=WORK:2\n"
                      "X-CUSTOM;A=b:bleibt\nTEL;TYPE=CELL,VOICE:0171 1\nEND:VCARD\n"));
        kontakte.Close();
        kontakte.Open();
        QCOMPARE(Row(kontakte), QStringList({"Eintrag", "Müller, Sohn", "", "2", "", "0171 1", "", ""}));
        kontakte.Delete();
        QVERIFY(!QFile::exists(file));
        QCOMPARE(kontakte.RecordCount(), 0);
    }

    void aCardWithoutNameGetsOneAndASecondCardIsLeftAlone()
    {
        const QByteArray original = Crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Firma\nEND:VCARD\n"
                                         "BEGIN:VCARD\nVERSION:3.0\nN:Zwei;Karte;;;\nEND:VCARD\n");
        TContactFields fields;
        fields.LastName = "Firma";
        fields.HomeTelephoneNumber = "1";
        QCOMPARE(UpdateContactCard(original, fields),
                 Crlf("BEGIN:VCARD\nVERSION:3.0\nN:Firma;;;;\nFN:Firma\nTEL;TYPE=HOME,VOICE:1\nEND:VCARD\n"
                      "BEGIN:VCARD\nVERSION:3.0\nN:Zwei;Karte;;;\nEND:VCARD\n"));
    }

    void anEditedWindows1252CardStaysWindows1252()
    {
        const QString file = root + "/kontakte/a.vcf";
        testsupport::WriteFile(file, Crlf("BEGIN:VCARD\nVERSION:2.1\nN:B\xe4r;Uwe\nTEL;HOME:1\nEND:VCARD\n"));
        TContactFields fields;
        QString reason;
        QVERIFY(ReadContactCard(testsupport::ReadFile(file), fields, reason));
        fields.FirstName = QString::fromUtf8("Jörg");
        QCOMPARE(UpdateContactCard(testsupport::ReadFile(file), fields),
                 Crlf("BEGIN:VCARD\nVERSION:2.1\nN:B\xe4r;J\xf6rg\nTEL;HOME:1\nEND:VCARD\n"));
    }
};

QTEST_GUILESS_MAIN(TestMailClient)
#include "tst_mailclient.moc"
