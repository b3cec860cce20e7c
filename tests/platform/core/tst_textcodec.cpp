/*
 * Checks conversion between QString and Windows-1252 bytes in both directions. ToWindows1252
 * writes '?' for each character outside the code page. DecodeUtf8OrWindows1252 reads valid UTF-8,
 * dropping a leading BOM, and otherwise reads the bytes as Windows-1252.
 */
#include "platform/core/textcodec.h"

#include <QTest>

using namespace platform;

class TestTextCodec : public QObject {
    Q_OBJECT
private slots:
    void encodesWindows1252_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << "Tel. 0511" << QByteArray("Tel. 0511");
        QTest::newRow("umlauts") << QString::fromUtf8("Müller Straße") << QByteArray("M\xfcller Stra\xdf" "e");
        QTest::newRow("euro and quotes") << QString::fromUtf8("€ „x“") << QByteArray("\x80 \x84x\x93");
        QTest::newRow("not in the code page") << QString::fromUtf8("Ω ł") << QByteArray("? ?");
        // The emoji takes two UTF-16 units but yields a single '?', so the encoder counts
        // characters, not units.
        QTest::newRow("outside the BMP is one ?") << QString::fromUtf8("a😀b") << QByteArray("a?b");
    }
    void encodesWindows1252()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ToWindows1252(text), bytes);
    }

    void decodesEitherEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8") << QByteArray("J\xc3\xbcrgen") << QString::fromUtf8("Jürgen");
        QTest::newRow("utf-8 with BOM") << QByteArray("\xef\xbb\xbfK\xc3\xb6ln") << QString::fromUtf8("Köln");
        // These bytes are not valid UTF-8, so the whole text is read as Windows-1252.
        QTest::newRow("windows-1252") << QByteArray("J\xfcrgen \x80") << QString::fromUtf8("Jürgen €");
        // A byte the code page leaves undefined becomes the control character of the same value
        // instead of being dropped or replaced.
        QTest::newRow("undefined 0x81 kept as control") << QByteArray("a\x81") << QString::fromUtf8("a\u0081");
    }
    void decodesEitherEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(DecodeUtf8OrWindows1252(bytes), text);
    }
};

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
