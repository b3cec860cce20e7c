#include "platform/data/odbcfetch.h"
#include "tests/support/tdsserver.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QTest>

using namespace platform;

class TestOdbcFetch : public QObject {
    Q_OBJECT

private slots:
    // FreeTDS reads a block of rows for an ODBC 3 client and counts them. For
    // an ODBC 2 client it leaves the count unset: the block is then not
    // suitable, so that the caller reads the plain way, instead of passing
    // for a block without rows.
    void blocksAreReadOnlyWhenTheirRowsAreCounted_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("block");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("odbc 3") << "SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3" << int(odbc::Cursor::Block::Rows)
                                << QStringList{"Meinert, Eva", "Köln", "Albers, Anna", "NULL"};
        QTest::newRow("odbc 2") << "" << int(odbc::Cursor::Block::NotSuitable) << QStringList();
    }
    void blocksAreReadOnlyWhenTheirRowsAreCounted()
    {
        QFETCH(QString, options);
        QFETCH(int, block);
        QFETCH(QStringList, cells);
        testsupport::TdsServer server({"fullName", "city"}, {{"Meinert, Eva", "Köln"}, {"Albers, Anna", QString()}},
                                      QString());
        const QString name = QStringLiteral("fetch");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
            db.setConnectOptions(options);
            db.setDatabaseName(server.ConnectionString());
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            const auto cursor = odbc::Cursor::Execute(db, "select fullName, city from people", 0);
            QVERIFY(cursor);
            QVERIFY(cursor->Bind({0, 1}));
            QStringList handed;
            const auto got = cursor->Fetch([&](QStringView text, bool isNull) {
                handed << (isNull ? QStringLiteral("NULL") : text.toString());
            });
            QCOMPARE(int(got), block);
            QCOMPARE(handed, cells);
        }
        QSqlDatabase::removeDatabase(name);
    }
};

QTEST_GUILESS_MAIN(TestOdbcFetch)
#include "tst_odbcfetch.moc"
