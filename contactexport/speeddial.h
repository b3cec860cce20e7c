#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The PBX's system speed-dial list: entries of a 20-character name field
// followed directly by the number, and the file the PBX imports them from.
namespace pendrel {

inline constexpr int NameFieldWidth = 20;

// "%s, %s" of last and first name, composed (NFC) and cut to 20 characters.
QString RecordName(const QString &lastName, const QString &firstName);

// The name padded with blanks and cut to 20 characters, the 20th character
// replaced by the kind letter (F, P, M), then the dial string.
QString SpeedDialEntry(const QString &name, QChar letter, const QString &dialString);

// The name padded with blanks and cut to 20 characters, then the number.
QString FileEntry(const QString &name, const QString &number);

// A grid row of an entry: the name field as it stands, the number at most 200 characters.
QString EntryNameField(const QString &entry);
QString EntryNumber(const QString &entry);

// Sorts entries as the sorted list box does: locale-aware, without regard to
// case; equal entries keep their order.
void SortEntries(QStringList &entries);

struct TGridRow {
    QString name;
    QString number;
};

// The file as the PBX imports it: header, then "%d;%s;Dial=%s;" for each row
// whose name is not blank, positions without gaps; composed, Windows-1252,
// CR LF. A ';' or line break in a name is written as a blank.
QByteArray SpeedDialFileBytes(const QList<TGridRow> &rows);

// Reads a speed-dial file (UTF-8 or Windows-1252) into sorted entries. The
// first line is skipped, and so are lines without a name; withPosition drops
// each line's text up to its first ";".
QStringList ReadSpeedDialFile(const QByteArray &bytes, bool withPosition);

} // namespace pendrel
