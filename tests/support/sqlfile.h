#pragma once

#include <QString>
#include <QStringList>

namespace testsupport {

// Runs statements on an SQLite file, creating it when missing; a statement
// that fails fails the test with its error.
void Sql(const QString &path, const QStringList &statements);

// Each row of a statement's result on an SQLite file, its columns joined by
// "|", NULL as nullMarker; the error in angle brackets when it fails.
QStringList SqlRows(const QString &path, const QString &statement, const QString &nullMarker = QStringLiteral("NULL"));

} // namespace testsupport
