/*
 * Runs SQL on SQLite files through short-lived named Qt connections. Sql fails the current test on
 * any error, while SqlRows returns a result, or its error, as lines of text.
 */
#include "tests/support/sqlfile.h"

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

namespace testsupport {

void Sql(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("testsupport.sql");
    // Declared before db, the guard runs after db is destroyed, so the named connection is removed
    // with no handle still in use. This holds on every return, including QVERIFY2's early one.
    const auto remove = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    QVERIFY2(db.open(), qPrintable(path + ": " + db.lastError().text()));
    QSqlQuery q(db);
    for (const QString &statement : statements)
        QVERIFY2(q.exec(statement), qPrintable(statement + ": " + q.lastError().text()));
}

QStringList SqlRows(const QString &path, const QString &statement, const QString &nullMarker)
{
    const QString name = QStringLiteral("testsupport.rows");
    const auto remove = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (!db.open())
        return {"<" + db.lastError().text() + ">"};
    QSqlQuery q(db);
    if (!q.exec(statement))
        return {"<" + q.lastError().text() + ">"};
    QStringList rows;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << (q.value(i).isNull() ? nullMarker : q.value(i).toString());
        rows << values.join('|');
    }
    return rows;
}

} // namespace testsupport
