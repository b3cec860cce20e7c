/*
 * Checks GermanCompare on pairs of names, in both argument orders. It also checks that
 * RegisterGermanCollation makes SQLite sort and compare text through the collation named
 * GermanCollationName, and that registering on a connection never opened throws EDatabaseError.
 */
#include "platform/data/dataset.h"
#include "platform/data/germancollation.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

class TestGermanCollation : public QObject {
    Q_OBJECT
private slots:
    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // For these rows GermanCompare returns exactly -1, 0 or 1. Because compare() also checks
        // the swapped pair against the negated value, each row tests both directions.
        QTest::addColumn<int>("expected");
        QTest::newRow("umlaut with its base letter") << "Ährenfeld" << "Zyska" << -1;
        QTest::newRow("umlaut between its neighbours") << "Aal" << "Ähre" << -1;
        QTest::newRow("umlaut before the next letter") << "Ähre" << "Ahrens" << -1;
        QTest::newRow("sz as ss") << "Straße" << "Strasser" << -1;
        QTest::newRow("sz after s") << "Strase" << "Straße" << -1;
        QTest::newRow("case ignored") << "meier" << "Meier" << 0;
        QTest::newRow("case ignored with umlauts") << "ÖZTÜRK" << "öztürk" << 0;
        QTest::newRow("accent decides last") << "Muller" << "Müller" << -1;
        QTest::newRow("accent after case") << "MULLER" << "müller" << -1;
        QTest::newRow("prefix first") << "Mai" << "Maier" << -1;
        QTest::newRow("empty first") << "" << "A" << -1;
        QTest::newRow("accents of other languages") << "Érika" << "Ernst" << -1;
        QTest::newRow("capital sharp s") << "STRAẞE" << "strasse" << 1;
    }
    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(GermanCompare(a, b), expected);
        QCOMPARE(GermanCompare(b, a), -expected);
    }

    void sqliteOrdersByTheCollation()
    {
        QTemporaryDir dir;
        {
            // The connection gets a name so removeDatabase can drop it; the scope ends first so
            // that no QSqlDatabase copy still uses it.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "collation");
            db.setDatabaseName(dir.filePath("names.db"));
            QVERIFY(db.open());
            RegisterGermanCollation(db);
            QSqlQuery q(db);
            QVERIFY(q.exec("create table t (name text)"));
            for (const char *name : {"Zyska", "Ährenfeld", "adler", "Strasser", "Straße", "Öztürk", "Otto"})
                QVERIFY(q.exec(QStringLiteral("insert into t values ('%1')").arg(QString::fromUtf8(name))));
            QVERIFY(q.exec(QStringLiteral("select name from t order by name collate %1").arg(GermanCollationName)));
            QStringList names;
            while (q.next())
                names << q.value(0).toString();
            QCOMPARE(names, QStringList({"adler", "Ährenfeld", "Otto", "Öztürk", "Straße", "Strasser", "Zyska"}));
            // Equality under the collation ignores case, so 'ZYSKA' counts Zyska.
            QVERIFY(q.exec(QStringLiteral("select count(*) from t where name = 'ZYSKA' collate %1")
                               .arg(GermanCollationName)));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 1);
        }
        QSqlDatabase::removeDatabase("collation");
    }

    void closedConnectionIsRefused()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "closed");
            // The database was never opened.
            QVERIFY_THROWS_EXCEPTION(EDatabaseError, RegisterGermanCollation(db));
        }
        QSqlDatabase::removeDatabase("closed");
    }
};

QTEST_GUILESS_MAIN(TestGermanCollation)
#include "tst_germancollation.moc"
