#pragma once

#include <QByteArray>
#include <QString>

namespace contacts {

struct TVCardContact {
    QString fullName;
    QString telephone1;
    QString mobilephone;
    QString telephone2;
    QString emailaddress1;
};

// The card as peers read it: eight lines, CR LF after each, Windows-1252 ('?'
// for what it lacks; composed first), values unescaped after their prefixes.
QByteArray VCardBytes(const TVCardContact &contact);

// The save dialog's proposal: full name + ".vcf", composed and limited to
// what Windows-1252 holds. A '/' in the name would lead into another folder and control
// characters (NUL, line breaks, tab, escape) into a wrong or unusable name;
// each becomes '_'. A name longer than a file name may be (255 bytes) is
// shortened, keeping ".vcf".
QString ProposedVCardFileName(const QString &fullName);

// Creates or replaces the file. A name holding NUL is an invalid name. Raises EInOutError ("Dateizugriff verweigert",
// "Ungültiger Dateiname", "E/A-Fehler %d") when it cannot be created, written
// or closed; what was written stays.
void WriteVCardFile(const QString &fileName, const QByteArray &bytes);

} // namespace contacts
