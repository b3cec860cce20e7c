#include "platform/inifile/inifile.h"

#include "platform/core/exception.h"
#include "platform/core/filestamp.h"
#include "platform/core/savefile.h"
#include "platform/core/textcodec.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <limits>

namespace platform {

namespace {

// "[name]" gives name; anything else an empty optional.
bool SectionName(const QString &line, QString &name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    name = t.mid(1, close - 1).trimmed();
    return true;
}

// "key=value" gives key and raw value; comments and other lines give false.
bool KeyValue(const QString &line, QString &key, QString &value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return false;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    key = t.left(eq).trimmed();
    value = t.mid(eq + 1).trimmed();
    return !key.isEmpty();
}

bool Same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Line range [begin, end) of the first section with this name; begin is the header.
bool FindSection(const QStringList &lines, const QString &section, qsizetype &begin, qsizetype &end)
{
    begin = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString name;
        if (!SectionName(lines[i], name))
            continue;
        if (begin >= 0) {
            end = i;
            return true;
        }
        if (Same(name, section))
            begin = i;
    }
    end = lines.size();
    return begin >= 0;
}

qsizetype FindKey(const QStringList &lines, qsizetype begin, qsizetype end, const QString &key)
{
    for (qsizetype i = begin + 1; i < end; ++i) {
        QString k, v;
        if (KeyValue(lines[i], k, v) && Same(k, key))
            return i;
    }
    return -1;
}

// Decimal, "$hex" or "0x" hex with an optional sign, as the Windows suite read integers.
bool ParseInteger(const QString &text, int &value)
{
    QString t = text;
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.front() == QLatin1Char('-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return false;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        const bool digit = u >= '0' && u <= '9';
        const bool hex = digit || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!(base == 10 ? digit : hex))
            return false;
    }
    bool ok = false;
    const qlonglong magnitude = t.toLongLong(&ok, base);
    if (!ok)
        return false;
    // Hex values take the whole 32 bits, as "$FFFFFFFF" reads as -1.
    qlonglong v = negative ? -magnitude : magnitude;
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFLL)
        v = qint32(quint32(magnitude));
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return false;
    value = int(v);
    return true;
}


enum class IniEncoding { Utf8, Utf16Le, Utf16Be };

// What this process last read of each ini file; read again only when the file changed.
struct CachedIni {
    FileReadOnce file;
    QStringList lines;
    IniEncoding encoding = IniEncoding::Utf8;
    // Line range [begin, end) of the first section of each (case-folded) name.
    QHash<QString, std::pair<qsizetype, qsizetype>> sections;

    void SetLines(QStringList newLines)
    {
        lines = std::move(newLines);
        sections.clear();
        QString open; // case-folded name of the first section whose end is still to find
        bool measuring = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString name;
            if (!SectionName(lines[i], name))
                continue;
            if (measuring)
                sections[open].second = i;
            const QString folded = name.toCaseFolded();
            measuring = !sections.contains(folded);
            if (measuring) {
                sections.insert(folded, {i, lines.size()});
                open = folded;
            }
        }
    }
};

QHash<QString, CachedIni> &IniCache()
{
    static QHash<QString, CachedIni> cache;
    return cache;
}

// The file's content, read again only when the file changed.
const CachedIni &Current(const QString &fileName);

// Text as Windows reads profile files: UTF-16 (either order) after its
// byte-order mark, else UTF-8 or Windows-1252; lines end with CR LF, LF or CR.
QStringList DecodeLines(const QByteArray &bytes, IniEncoding *encoding)
{
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        *encoding = IniEncoding::Utf16Le;
        text = QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        *encoding = IniEncoding::Utf16Be;
        text = QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless).decode(bytes.mid(2));
    } else {
        *encoding = IniEncoding::Utf8;
        text = DecodeUtf8OrWindows1252(bytes);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// A file read as UTF-16 is written back as UTF-16, as Windows keeps it.
QByteArray EncodeLines(const QStringList &lines, IniEncoding encoding)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    switch (encoding) {
    case IniEncoding::Utf16Le:
        return QByteArray("\xFF\xFE") + QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::Stateless).encode(text);
    case IniEncoding::Utf16Be:
        return QByteArray("\xFE\xFF") + QStringEncoder(QStringEncoder::Utf16BE, QStringEncoder::Flag::Stateless).encode(text);
    case IniEncoding::Utf8:
        break;
    }
    return text.toUtf8();
}

const CachedIni &Current(const QString &fileName)
{
    CachedIni &cached = IniCache()[fileName];
    if (cached.file.Check(fileName) == FileReadOnce::Changed)
        cached.SetLines(DecodeLines(cached.file.TakeBytes(), &cached.encoding));
    return cached;
}

} // namespace

TIniFile::TIniFile(QString fileName)
    : m_fileName(std::move(fileName))
{
}

QStringList TIniFile::Lines() const
{
    return Current(m_fileName).lines;
}

void TIniFile::Save(const QStringList &lines)
{
    CachedIni &cached = IniCache()[m_fileName];
    const QByteArray data = EncodeLines(lines, cached.encoding);
    QString why;
    if (!SaveWhole(m_fileName, data, &why)) {
        cached.file.Reset();
        throw EInOutError(QStringLiteral("Datei '%1' kann nicht geschrieben werden: %2").arg(m_fileName, why));
    }
    cached.SetLines(lines);
    cached.file.Written(m_fileName, data);
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const CachedIni &cached = Current(m_fileName);
    const auto range = cached.sections.constFind(section.toCaseFolded());
    if (range == cached.sections.constEnd())
        return defaultValue;
    const QStringList &lines = cached.lines;
    const qsizetype at = FindKey(lines, range->first, range->second, key);
    if (at < 0)
        return defaultValue;
    QString k, value;
    KeyValue(lines[at], k, value);
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    int value = 0;
    return ParseInteger(ReadString(section, key, QString()), value) ? value : defaultValue;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    QStringList lines = Lines();
    const QString entry = key + QLatin1Char('=') + value;
    qsizetype begin, end;
    if (!FindSection(lines, section, begin, end)) {
        if (!lines.isEmpty() && !lines.constLast().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    } else if (const qsizetype at = FindKey(lines, begin, end, key); at >= 0) {
        lines[at] = entry;
    } else {
        // After the section's last non-blank line, so blank separators stay between sections.
        qsizetype insertAt = end;
        while (insertAt - 1 > begin && lines[insertAt - 1].trimmed().isEmpty())
            --insertAt;
        lines.insert(insertAt, entry);
    }
    Save(lines);
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

} // namespace platform
