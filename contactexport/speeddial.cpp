/*
 * Builds and parses the PBX speed-dial list. A grid entry is a fixed 20-character name field
 * followed directly by the number, and the import file is a header line plus numbered
 * ';'-separated records. Names and numbers are composed to NFC before they are measured or
 * encoded, so width limits and the Windows-1252 conversion see one character per accented letter.
 * SpeedDialFileBytes writes grid rows to file bytes, and ReadSpeedDialFile turns file bytes back
 * into sorted FileEntry strings.
 */
#include "contactexport/speeddial.h"

#include "platform/core/textcodec.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace pendrel {

namespace {

const QString kHeader = QStringLiteral(
    "System Speed Dialling Number;Name (20 characters);CO Line Access Number + Telephone Number (32 digits)");

bool IsBlankOrControl(QChar c)
{
    // Every code point up to 32 counts as blank, meaning the space and all C0 controls, so a name
    // made only of a tab and 0x01 is treated as empty.
    return c.unicode() <= 32;
}

QString TrimBlanksAndControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && IsBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString NameField(const QString &name)
{
    // With truncate set, leftJustified both pads and cuts: "Meier" gains 15 blanks, and a
    // 25-character name keeps its first 20.
    return name.leftJustified(NameFieldWidth, QLatin1Char(' '), true);
}

// Outside text in composed form, so that a letter with its mark is one
// character of the 20 and one byte of the code page.
QString Composed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// A ';' or a line break would end the file's field or line early.
QString FileNameField(QString name)
{
    for (QChar &c : name)
        if (c == QLatin1Char(';') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return name;
}

} // namespace

QString RecordName(const QString &lastName, const QString &firstName)
{
    // Example: "Müller" and "Anna" give "Müller, Anna", 12 characters, left as is; anything past
    // 20 is dropped.
    return Composed(QStringLiteral("%1, %2").arg(lastName, firstName)).left(NameFieldWidth);
}

QString SpeedDialEntry(const QString &name, QChar letter, const QString &dialString)
{
    QString field = NameField(name);
    // Index 19 is overwritten, so a name of 20 or more characters loses its last character to the
    // letter; "Meier, Hans" with 'P' becomes 11 characters, 8 blanks, 'P', then the dial string.
    field[NameFieldWidth - 1] = letter;
    return field + dialString;
}

QString FileEntry(const QString &name, const QString &number)
{
    return NameField(name) + number;
}

QString EntryNameField(const QString &entry)
{
    return entry.left(NameFieldWidth);
}

QString EntryNumber(const QString &entry)
{
    // Everything from index 20 is the number, capped at 200 characters; the name field keeps its
    // padding and any kind letter.
    return entry.mid(NameFieldWidth, 200);
}

void SortEntries(QStringList &entries)
{
    // The user's order; a system without a locale (C) gets the German one
    // its users expect rather than code-point order.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::German, QLocale::Germany) : QLocale();
    QCollator collator{locale};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(),
                     [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

QByteArray SpeedDialFileBytes(const QList<TGridRow> &rows)
{
    QString text = kHeader + QStringLiteral("\r\n");
    // Counts only written rows, so rows A, blank, B are written as positions 0 and 1.
    int position = 0;
    for (const TGridRow &row : rows) {
        if (TrimBlanksAndControls(row.name).isEmpty())
            continue;
        text += QStringLiteral("%1;%2;Dial=%3;\r\n").arg(position).arg(FileNameField(Composed(row.name)), Composed(row.number));
        ++position;
    }
    return platform::ToWindows1252(text);
}

QStringList ReadSpeedDialFile(const QByteArray &bytes, bool withPosition)
{
    QStringList entries;
    QString text = Composed(platform::DecodeUtf8OrWindows1252(bytes));
    // Removing every CR turns CR LF into LF, and also drops any lone CR inside a line.
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A closing line feed ends the last line; it starts no empty one.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    // Starting at 1 skips the header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (withPosition) {
            const qsizetype first = line.indexOf(QLatin1Char(';'));
            if (first >= 0)
                line.remove(0, first + 1);
        }
        const qsizetype p = line.indexOf(QLatin1Char(';'));
        const QString name = p < 0 ? QString() : line.left(p).trimmed();
        // Without a ';', the whole line becomes the number and the name stays empty, so the line
        // is skipped below; with one, the rest of the line, later ';' included, is the number.
        QString number = p < 0 ? line.left(255).trimmed() : line.mid(p + 1, 255).trimmed();
        if (number.startsWith(QLatin1String("Wahl=")))
            number.remove(0, 5);
        if (name.isEmpty())
            continue;
        QString digits;
        for (const QChar c : number)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
        entries << FileEntry(name, digits);
    }
    SortEntries(entries);
    return entries;
}

} // namespace pendrel
