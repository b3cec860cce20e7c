#include "platform/mailclient/vcardcard.h"

#include "platform/core/textcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

namespace {

const QString kEmpty = QStringLiteral("Die Datei ist leer.");
const QString kNoCard = QStringLiteral("Die Datei enthält keine Visitenkarte.");
const QString kDamaged = QStringLiteral("Die Visitenkarte ist beschädigt.");

// ---------------------------------------------------------------------------
// The file's text

enum class Codec { Eight, Utf16LE, Utf16BE };

// The bytes of a card file: 8-bit text (UTF-8, Windows-1252 or a charset per
// property) as it stands; UTF-16 turned into UTF-8 so that one parser serves.
struct Source {
    Codec codec = Codec::Eight;
    QByteArray bom;
    QByteArray text;
    bool utf8 = true; // 8-bit text that is valid UTF-8 as a whole
};

Source Load(const QByteArray &bytes)
{
    Source source;
    const auto utf16 = [&](Codec codec, qsizetype mark) {
        source.codec = codec;
        source.bom = bytes.left(mark);
        QStringDecoder decoder(codec == Codec::Utf16LE ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                               QStringDecoder::Flag::Stateless);
        source.text = QString(decoder.decode(QByteArrayView(bytes).sliced(mark))).toUtf8();
    };
    if (bytes.startsWith("\xFF\xFE")) {
        utf16(Codec::Utf16LE, 2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        utf16(Codec::Utf16BE, 2);
    } else if (bytes.size() >= 4 && bytes.at(0) != 0 && bytes.at(1) == 0 && bytes.at(3) == 0) {
        // UTF-16 without a mark still shows its zero bytes.
        utf16(Codec::Utf16LE, 0);
    } else if (bytes.size() >= 4 && bytes.at(0) == 0 && bytes.at(1) != 0 && bytes.at(2) == 0) {
        utf16(Codec::Utf16BE, 0);
    } else {
        const qsizetype mark = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        source.bom = bytes.left(mark);
        source.text = bytes.mid(mark);
        source.utf8 = QByteArrayView(source.text).isValidUtf8();
    }
    return source;
}

QByteArray Save(const Source &source, const QByteArray &text)
{
    switch (source.codec) {
    case Codec::Utf16LE: return source.bom + QStringEncoder(QStringEncoder::Utf16LE).encode(QString::fromUtf8(text));
    case Codec::Utf16BE: return source.bom + QStringEncoder(QStringEncoder::Utf16BE).encode(QString::fromUtf8(text));
    case Codec::Eight: break;
    }
    return source.bom + text;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool AllBlank(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), IsBlank);
}

// ---------------------------------------------------------------------------
// Properties

enum class Prop { Other, Name, Email, Tel };
enum class TelKind { None, Work, Home, Cell, Untyped };

bool IsEncodingWord(const QByteArray &word)
{
    return word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "B" || word == "8BIT" || word == "7BIT";
}

// What a property's head says: its name and parameters.
struct Head {
    QByteArray nameBytes; // as written, group included
    QByteArray name;      // upper case, without group
    QList<QByteArray> params;
    QList<QByteArray> types; // bare words (2.1) and TYPE lists, upper case
    QByteArray encoding;     // upper case
    QByteArray charset;

    bool Qp() const { return encoding == "QUOTED-PRINTABLE"; }
    bool Base64() const { return encoding == "BASE64" || encoding == "B"; }
};

QByteArray Unquoted(QByteArray value)
{
    value.replace('"', QByteArray());
    return value.trimmed();
}

// head: the bytes before the value's colon. quoted: a ';' inside double
// quotes belongs to the parameter's value.
Head ParseHead(QByteArrayView head, bool quoted)
{
    Head h;
    qsizetype i = 0;
    while (i < head.size() && head.at(i) != ';')
        ++i;
    h.nameBytes = head.first(i).toByteArray();
    h.name = h.nameBytes.trimmed().toUpper();
    if (const qsizetype dot = h.name.lastIndexOf('.'); dot >= 0)
        h.name = h.name.mid(dot + 1);
    while (i < head.size()) {
        const qsizetype start = ++i;
        bool inQuote = false;
        while (i < head.size() && (inQuote || head.at(i) != ';')) {
            if (quoted && head.at(i) == '"')
                inQuote = !inQuote;
            ++i;
        }
        h.params << head.sliced(start, i - start).toByteArray();
    }
    for (const QByteArray &param : std::as_const(h.params)) {
        const QByteArray p = param.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0) {
            const QByteArray word = p.toUpper();
            if (IsEncodingWord(word))
                h.encoding = word;
            else if (!word.isEmpty())
                h.types << word;
            continue;
        }
        const QByteArray key = p.left(eq).trimmed().toUpper();
        const QByteArray value = Unquoted(p.mid(eq + 1));
        if (key == "TYPE") {
            for (const QByteArray &type : value.split(','))
                if (const QByteArray t = type.trimmed().toUpper(); !t.isEmpty())
                    h.types << t;
        } else if (key == "ENCODING") {
            h.encoding = value.toUpper();
        } else if (key == "CHARSET") {
            h.charset = value;
        }
    }
    return h;
}

TelKind KindOf(const QList<QByteArray> &types)
{
    if (types.contains("FAX") || types.contains("PAGER"))
        return TelKind::None;
    if (types.contains("CELL"))
        return TelKind::Cell;
    if (types.contains("WORK"))
        return TelKind::Work;
    if (types.contains("HOME"))
        return TelKind::Home;
    for (const QByteArray &type : types)
        if (type != "VOICE" && type != "PREF")
            return TelKind::None; // car, ISDN, video, PCS, X-...
    return TelKind::Untyped;
}

// A property that may fill a field, as the card holds it.
struct Field {
    qsizetype begin = 0; // its bytes in the text, line breaks included
    qsizetype end = 0;
    Prop prop = Prop::Other;
    TelKind kind = TelKind::None;
    Head head;
    QByteArray value; // after the colon, unfolded, still encoded
};

struct Card {
    Source source;
    bool v21 = false;
    bool v40 = false;
    qsizetype beginEnd = 0;    // where the line after BEGIN starts
    qsizetype endBegin = 0;    // where the END line starts
    qsizetype versionEnd = -1; // where the line after VERSION starts, when a line may go there
    qsizetype openBeforeEnd = -1; // start of the line before END when a line after it would continue it
    QByteArray eol = "\r\n";
    std::vector<Field> fields; // in card order
};

// A logical line being unfolded, with its head scanned as bytes arrive.
struct Logical {
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray bytes;
    qsizetype scanned = 0;
    bool inParams = false;
    bool inQuote = false;
    qsizetype colon = -1;
    // Parsed once the colon is found: the bytes before it never change after.
    std::optional<Head> head;
    bool base64Ended = false;

    void Append(QByteArrayView more)
    {
        bytes.append(more);
        Scan();
    }
    void Scan()
    {
        while (colon < 0 && scanned < bytes.size()) {
            const char c = bytes.at(scanned);
            if (!inParams) {
                if (c == ';')
                    inParams = true;
                else if (c == ':')
                    colon = scanned;
            } else if (c == '"') {
                inQuote = !inQuote;
            } else if (c == ':' && !inQuote) {
                colon = scanned;
            }
            ++scanned;
        }
        if (colon >= 0 && !head)
            head = ParseHead(QByteArrayView(bytes).first(colon), true);
    }
    bool Qp() const { return head && head->Qp(); }
    bool Base64() const { return head && head->Base64(); }
    // A soft line break of QUOTED-PRINTABLE that ends the text: a line after it continues it.
    bool OpenSoftBreak() const { return Qp() && bytes.endsWith('='); }
};

bool IsVcard(QByteArrayView value)
{
    return value.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0;
}

bool IsEndLine(QByteArrayView content)
{
    return content.trimmed().compare("END:VCARD", Qt::CaseInsensitive) == 0;
}

// How many properties of one kind can matter: two fill fields, two more show
// whether one would move up when a line is dropped.
constexpr int kKept = 4;

class Parser {
public:
    explicit Parser(Card &card) : m_card(card) {}

    // Unfolds the text line by line until the first card's END.
    void Run()
    {
        const QByteArray &text = m_card.source.text;
        const qsizetype n = text.size();
        qsizetype pos = 0;
        std::optional<Logical> current;
        while (pos < n && m_state != State::After) {
            qsizetype stop = pos;
            while (stop < n && text.at(stop) != '\r' && text.at(stop) != '\n')
                ++stop;
            qsizetype next = stop;
            if (next < n)
                next += text.at(next) == '\r' && next + 1 < n && text.at(next + 1) == '\n' ? 2 : 1;
            const QByteArrayView content(text.constData() + pos, stop - pos);
            if (current && Continues(*current, content)) {
                current->end = next;
            } else {
                if (current)
                    Finish(*current);
                current.emplace();
                current->begin = pos;
                current->end = next;
                current->Append(content);
            }
            pos = next;
        }
        if (current && m_state != State::After)
            Finish(*current);
    }

    bool Started() const { return m_state != State::Before; }
    bool Complete() const { return m_state == State::After; }

private:
    enum class State { Before, Inside, After };

    // Whether a physical line belongs to the logical line before it.
    bool Continues(Logical &line, QByteArrayView content)
    {
        if (!content.isEmpty() && (content.at(0) == ' ' || content.at(0) == '\t')) {
            // 2.1 keeps the blank of a folded line; 3.0 and 4.0 drop it.
            line.Append(m_card.v21 ? content : content.sliced(1));
            return true;
        }
        if (line.OpenSoftBreak() && !IsEndLine(content)) {
            line.bytes.chop(1);
            line.Append(content);
            return true;
        }
        // 2.1 writes BASE64 data on lines of their own, ended by an empty line.
        if (m_card.v21 && line.Base64() && !line.base64Ended && !content.contains(':')) {
            if (content.trimmed().isEmpty())
                line.base64Ended = true;
            else
                line.Append(content);
            return true;
        }
        return false;
    }

    void Finish(Logical &line)
    {
        // An unclosed quote: the first colon ends the head, and quotes group nothing.
        const qsizetype colon = line.colon >= 0 ? line.colon : line.bytes.indexOf(':');
        const bool open = line.OpenSoftBreak();
        const qsizetype openLine = m_openLine;
        m_openLine = open ? line.begin : -1;
        if (colon < 0)
            return;
        Head head = line.head ? std::move(*line.head) : ParseHead(QByteArrayView(line.bytes).first(colon), false);
        const QByteArrayView value = QByteArrayView(line.bytes).sliced(colon + 1);
        const bool vcard = (head.name == "BEGIN" || head.name == "END") && IsVcard(value);
        if (m_state == State::Before) {
            if (head.name == "BEGIN" && vcard) {
                m_state = State::Inside;
                m_depth = 1;
                m_card.beginEnd = line.end;
                const QByteArray &text = m_card.source.text;
                if (line.end >= 2 && text.at(line.end - 2) == '\r' && text.at(line.end - 1) == '\n')
                    m_card.eol = "\r\n";
                else if (line.end >= 1 && (text.at(line.end - 1) == '\n' || text.at(line.end - 1) == '\r'))
                    m_card.eol = QByteArray(1, text.at(line.end - 1));
            }
            return;
        }
        if (vcard && head.name == "BEGIN") {
            ++m_depth; // a card inside the card (2.1 AGENT)
            return;
        }
        if (vcard && head.name == "END") {
            if (--m_depth == 0) {
                m_state = State::After;
                m_card.endBegin = line.begin;
                m_card.openBeforeEnd = openLine;
            }
            return;
        }
        if (m_depth != 1)
            return;
        if (head.name == "VERSION") {
            if (m_versionSeen)
                return;
            m_versionSeen = true;
            const QByteArray version = value.trimmed().toByteArray();
            m_card.v21 = version.startsWith('2');
            m_card.v40 = version.startsWith('4');
            m_card.versionEnd = open ? -1 : line.end;
            return;
        }
        Field field;
        if (head.name == "N")
            field.prop = Prop::Name;
        else if (head.name == "EMAIL")
            field.prop = Prop::Email;
        else if (head.name == "TEL")
            field.prop = Prop::Tel;
        else
            return;
        // Binary values (photos' kin) fill nothing and are never decoded.
        if (head.Base64())
            return;
        field.kind = field.prop == Prop::Tel ? KindOf(head.types) : TelKind::None;
        if (field.prop == Prop::Tel && field.kind == TelKind::None)
            return;
        int &count = m_counts[std::size_t(field.prop) * 5 + std::size_t(field.kind)];
        if (count >= (field.prop == Prop::Name ? 1 : kKept))
            return;
        ++count;
        field.begin = line.begin;
        field.end = line.end;
        field.head = std::move(head);
        field.value = value.toByteArray();
        m_card.fields.push_back(std::move(field));
    }

    Card &m_card;
    State m_state = State::Before;
    int m_depth = 0;
    bool m_versionSeen = false;
    qsizetype m_openLine = -1;
    std::array<int, 20> m_counts{};
};

bool ParseCard(const QByteArray &bytes, Card &card, QString &reason)
{
    card.source = Load(bytes);
    if (AllBlank(card.source.text)) {
        reason = kEmpty;
        return false;
    }
    Parser parser(card);
    parser.Run();
    if (!parser.Started()) {
        reason = kNoCard;
        return false;
    }
    if (!parser.Complete()) {
        reason = kDamaged;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Values

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray QpDecode(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '=' && i + 2 < in.size() && HexDigit(in.at(i + 1)) >= 0 && HexDigit(in.at(i + 2)) >= 0) {
            out.append(char(HexDigit(in.at(i + 1)) * 16 + HexDigit(in.at(i + 2))));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray QpEncode(const QByteArray &in)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(in.size() * 3);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in.at(i));
        const bool plain = (b > 32 && b < 127 && b != '=') || (b == ' ' && i + 1 < in.size());
        if (plain) {
            out.append(char(b));
        } else {
            out.append('=');
            out.append(hex[b >> 4]);
            out.append(hex[b & 15]);
        }
    }
    return out;
}

QString Utf8OrWindows1252(const QByteArray &bytes)
{
    return QByteArrayView(bytes).isValidUtf8() ? QString::fromUtf8(bytes) : FromWindows1252(bytes);
}

QString DecodeCharset(const QByteArray &bytes, const QByteArray &charset)
{
    const QByteArray name = charset.toUpper();
    if (name.isEmpty() || name == "UTF-8" || name == "UTF8")
        return Utf8OrWindows1252(bytes);
    // Windows peers write their code page under any of these names.
    if (name == "ISO-8859-1" || name == "LATIN1" || name == "WINDOWS-1252" || name == "CP1252"
        || name == "US-ASCII" || name == "ASCII")
        return FromWindows1252(bytes);
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (decoder.isValid()) {
        const QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            return text;
    }
    return Utf8OrWindows1252(bytes);
}

// The value as text, escapes still in it.
QString DecodedValue(const Field &field, const Source &source)
{
    if (!field.head.Qp())
        return source.codec == Codec::Eight ? DecodeCharset(field.value, field.head.charset)
                                            : QString::fromUtf8(field.value);
    return DecodeCharset(QpDecode(field.value), field.head.charset);
}

// 3.0 and 4.0 escape "\\", "\;", "\," and "\n"; 2.1 knows only "\;" (and
// "\\", so that a backslash can end a name).
QString Unescape(const QString &value, bool v21)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out.append(c);
            continue;
        }
        const QChar n = value.at(i + 1);
        if (n == QLatin1Char(';') || n == QLatin1Char('\\') || (!v21 && n == QLatin1Char(','))) {
            out.append(n);
            ++i;
        } else if (!v21 && (n == QLatin1Char('n') || n == QLatin1Char('N'))) {
            out.append(QLatin1Char('\n'));
            ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

QString Escape(const QString &value, bool v21)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(';') || (!v21 && c == QLatin1Char(',')))
            out.append(QLatin1Char('\\'));
        if (!v21 && c == QLatin1Char('\n')) {
            out.append(QStringLiteral("\\n"));
            continue;
        }
        out.append(c);
    }
    return out;
}

// Splits a structured value at the ';' that are not escaped; escapes stay.
QStringList SplitComponents(const QString &value)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            current += c;
            current += value.at(++i);
        } else if (c == QLatin1Char(';')) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

// Line breaks as "\n", whichever way they came.
QString WithLineFeeds(QString text)
{
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    return text;
}

// Outside text as fields hold it: composed, line breaks as "\n".
QString Normalized(QString text)
{
    return WithLineFeeds(std::move(text)).normalized(QString::NormalizationForm_C);
}

// A telephone number of vCard 4.0 may be a "tel:" URI.
bool HasTelScheme(const QString &value)
{
    return value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive);
}

// ---------------------------------------------------------------------------
// Which property fills which field

enum Slot { sEmail, sBusiness, sBusiness2, sHome, sHome2, sMobile, sName, SlotCount };

QString TContactFields::*FieldOf(int slot)
{
    switch (slot) {
    case sEmail: return &TContactFields::Email1Address;
    case sBusiness: return &TContactFields::BusinessTelephoneNumber;
    case sBusiness2: return &TContactFields::Business2TelephoneNumber;
    case sHome: return &TContactFields::HomeTelephoneNumber;
    case sHome2: return &TContactFields::Home2TelephoneNumber;
    default: break;
    }
    return &TContactFields::MobileTelephoneNumber;
}

struct Kind {
    Prop prop;
    TelKind tel;
};

// The field each property fills (a Slot, or -1), in card order.
std::vector<int> Assign(const std::vector<Kind> &kinds)
{
    std::vector<int> places(kinds.size(), -1);
    bool name = false;
    bool email = false;
    bool cell = false;
    std::vector<std::size_t> work;
    std::vector<std::size_t> home;
    std::vector<std::size_t> untyped;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        switch (kinds[i].prop) {
        case Prop::Name:
            if (!std::exchange(name, true))
                places[i] = sName;
            break;
        case Prop::Email:
            if (!std::exchange(email, true))
                places[i] = sEmail;
            break;
        case Prop::Tel:
            switch (kinds[i].tel) {
            case TelKind::Work: work.push_back(i); break;
            case TelKind::Home: home.push_back(i); break;
            case TelKind::Untyped: untyped.push_back(i); break;
            case TelKind::Cell:
                if (!std::exchange(cell, true))
                    places[i] = sMobile;
                break;
            case TelKind::None: break;
            }
            break;
        case Prop::Other: break;
        }
    }
    // Marked work numbers first; numbers without a kind fill what is left.
    std::vector<std::size_t> business(work.begin(), work.begin() + std::ptrdiff_t(std::min<std::size_t>(work.size(), 2)));
    for (std::size_t i = 0; i < untyped.size() && business.size() < 2; ++i)
        business.push_back(untyped[i]);
    for (std::size_t i = 0; i < business.size(); ++i)
        places[business[i]] = i == 0 ? sBusiness : sBusiness2;
    for (std::size_t i = 0; i < home.size() && i < 2; ++i)
        places[home[i]] = i == 0 ? sHome : sHome2;
    return places;
}

QString FieldValue(const Field &field, const Card &card)
{
    QString value = Normalized(Unescape(DecodedValue(field, card.source), card.v21));
    if (field.prop == Prop::Tel && HasTelScheme(value))
        value.remove(0, 4);
    return value;
}

TContactFields FieldsOf(const Card &card)
{
    std::vector<Kind> kinds;
    for (const Field &field : card.fields)
        kinds.push_back(Kind{field.prop, field.kind});
    const std::vector<int> places = Assign(kinds);
    TContactFields fields;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const Field &field = card.fields[i];
        if (places[i] == sName) {
            const QStringList parts = SplitComponents(DecodedValue(field, card.source));
            fields.LastName = Normalized(Unescape(parts.value(0), card.v21));
            fields.FirstName = Normalized(Unescape(parts.value(1), card.v21));
        } else if (places[i] >= 0) {
            fields.*FieldOf(places[i]) = FieldValue(field, card);
        }
    }
    return fields;
}

// ---------------------------------------------------------------------------
// Writing back

// The line of a property with its value: head bytes as they are, the value
// (escaped) in the card's encoding. What a 2.1 value cannot hold plainly
// (line breaks) goes QUOTED-PRINTABLE; a character the file's code page
// lacks goes UTF-8.
QByteArray Compose(QByteArray head, QString value, const Card &card)
{
    bool breaks = value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
    if (breaks) {
        value = WithLineFeeds(std::move(value));
        if (card.v21) {
            value.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        } else {
            // As an escape; a backslash before it keeps its meaning.
            QString escaped;
            qsizetype backslashes = 0;
            for (const QChar c : std::as_const(value)) {
                if (c == QLatin1Char('\n'))
                    escaped += backslashes % 2 ? QStringLiteral("\\\\n") : QStringLiteral("\\n");
                else
                    escaped += c;
                backslashes = c == QLatin1Char('\\') ? backslashes + 1 : 0;
            }
            value = escaped;
            breaks = false;
        }
    }
    const bool ascii = std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() < 0x80; });
    QByteArray bytes;
    bool utf8 = false;
    if (ascii) {
        bytes = value.toLatin1();
    } else if (card.source.codec == Codec::Eight && !card.source.utf8) {
        // Windows-1252 where it holds the text and cannot be taken for UTF-8.
        bytes = ToWindows1252(value);
        if (FromWindows1252(bytes) != value || QByteArrayView(bytes).isValidUtf8()) {
            bytes = value.toUtf8();
            utf8 = true;
        }
    } else {
        bytes = value.toUtf8();
        utf8 = true;
    }
    if (card.v21 && utf8 && (card.source.codec == Codec::Eight || breaks))
        head += ";CHARSET=UTF-8";
    if (breaks) {
        head += ";ENCODING=QUOTED-PRINTABLE";
        bytes = QpEncode(bytes);
    }
    return head + ':' + bytes + card.eol;
}

// Kinds ("WORK,VOICE") as the card's version writes them after a name: bare
// words in 2.1, a TYPE list in 3.0, in lower case in 4.0.
QByteArray TypeParams(const QByteArray &types, const Card &card)
{
    if (card.v21)
        return ';' + QByteArray(types).replace(',', ';');
    return ";TYPE=" + (card.v40 ? types.toLower() : types);
}

// The head of a rewritten property: its name and parameters without those of
// the old value's encoding. A head with an unclosed quote was read up to the
// first colon; written again, it would read otherwise: it keeps its name and
// kind only.
QByteArray KeptHead(const Field &field, const Card &card)
{
    // A blank at the start would fold the line into the one before.
    QByteArray head = field.head.nameBytes;
    while (head.startsWith(' ') || head.startsWith('\t'))
        head.remove(0, 1);
    const bool unclosed = std::any_of(field.head.params.cbegin(), field.head.params.cend(),
                                      [](const QByteArray &param) { return param.count('"') % 2 != 0; });
    if (unclosed) {
        const char *kind = field.kind == TelKind::Work ? "WORK"
                           : field.kind == TelKind::Home ? "HOME"
                           : field.kind == TelKind::Cell ? "CELL"
                                                         : nullptr;
        if (kind)
            head += TypeParams(kind, card);
        return head;
    }
    for (const QByteArray &param : field.head.params) {
        const QByteArray p = param.trimmed().toUpper();
        const qsizetype eq = p.indexOf('=');
        const QByteArray key = eq < 0 ? QByteArray() : p.left(eq).trimmed();
        if ((eq < 0 && IsEncodingWord(p)) || key == "ENCODING" || key == "CHARSET"
            || (field.prop == Prop::Tel && key == "VALUE"))
            continue;
        head += ';' + param;
    }
    return head;
}

QString WrittenValue(Prop prop, const QString &value, bool v21)
{
    // A number that itself begins with the URI scheme keeps it when read.
    const QString text = prop == Prop::Tel && HasTelScheme(value) ? QStringLiteral("tel:") + value : value;
    return Escape(text, v21);
}

class Writer {
public:
    Writer(const Card &card, const TContactFields &before, const TContactFields &want)
        : m_card(card), m_before(before), m_want(want)
    {
        for (const Field &field : card.fields)
            m_items.push_back(Item{field.begin, INT_MAX, &field, field.prop, field.kind, QByteArray(), std::nullopt});
    }

    QByteArray Run()
    {
        WriteName();
        for (int slot : {sEmail, sBusiness, sBusiness2, sHome, sHome2, sMobile})
            WriteSlot(slot);
        DropEmptied();
        return Output();
    }

private:
    struct Item {
        qsizetype at;
        int seq; // new lines before an old one at the same place, in the order made
        const Field *field; // null: a new line
        Prop prop;
        TelKind tel;
        QByteArray head; // of a new line
        std::optional<QString> text; // written value (escaped); none: kept as it is
        bool cleared = false;
        bool drop = false;
    };

    std::vector<int> Slots(const Item *without = nullptr) const
    {
        std::vector<Kind> kinds;
        for (const Item &item : m_items)
            if (!item.drop && &item != without)
                kinds.push_back(Kind{item.prop, item.tel});
        const std::vector<int> assigned = Assign(kinds);
        std::vector<int> places;
        std::size_t k = 0;
        for (const Item &item : m_items)
            places.push_back(item.drop || &item == without ? -1 : assigned[k++]);
        return places;
    }

    int ItemOf(int slot) const
    {
        const std::vector<int> places = Slots();
        const auto it = std::find(places.begin(), places.end(), slot);
        return it == places.end() ? -1 : int(it - places.begin());
    }

    std::size_t Insert(Item item)
    {
        item.seq = m_seq++;
        const auto it = std::upper_bound(m_items.begin(), m_items.end(), item, [](const Item &a, const Item &b) {
            return a.at != b.at ? a.at < b.at : a.seq < b.seq;
        });
        const auto inserted = m_items.insert(it, std::move(item));
        return std::size_t(inserted - m_items.begin());
    }

    void WriteName()
    {
        if (m_want.FirstName == m_before.FirstName && m_want.LastName == m_before.LastName)
            return;
        const bool v21 = m_card.v21;
        const int index = ItemOf(sName);
        QStringList parts;
        if (index >= 0)
            parts = SplitComponents(DecodedValue(*m_items[std::size_t(index)].field, m_card.source));
        while (parts.size() < (v21 ? 2 : 5))
            parts << QString();
        parts[0] = Escape(m_want.LastName, v21);
        parts[1] = Escape(m_want.FirstName, v21);
        const QString text = parts.join(QLatin1Char(';'));
        if (index >= 0) {
            m_items[std::size_t(index)].text = text;
            return;
        }
        const qsizetype at = m_card.versionEnd >= 0 ? m_card.versionEnd : m_card.beginEnd;
        Insert(Item{at, 0, nullptr, Prop::Name, TelKind::None, "N", text});
    }

    QList<QPair<QByteArray, TelKind>> Candidates(int slot) const
    {
        const auto tel = [&](const char *types) -> QByteArray { return "TEL" + TypeParams(types, m_card); };
        switch (slot) {
        case sEmail:
            return {{m_card.v21 ? "EMAIL;INTERNET" : "EMAIL;TYPE=INTERNET", TelKind::None}};
        case sBusiness:
        case sBusiness2:
            // A number without a kind where the others have none, so that it keeps its place after them.
            return {{tel("WORK,VOICE"), TelKind::Work}, {tel("VOICE"), TelKind::Untyped}};
        case sHome:
        case sHome2: return {{tel("HOME,VOICE"), TelKind::Home}};
        default: break;
        }
        return {{tel("CELL,VOICE"), TelKind::Cell}};
    }

    // Where new lines go: before END, but not after a line that would continue
    // into them. When that line is a field, it is written anew (its value
    // unchanged), so that new numbers can follow it.
    qsizetype NewLinesAt()
    {
        if (m_card.openBeforeEnd < 0)
            return m_card.endBegin;
        for (Item &item : m_items) {
            if (!item.field || item.field->begin != m_card.openBeforeEnd)
                continue;
            if (!item.text)
                item.text = DecodedValue(*item.field, m_card.source);
            return m_card.endBegin;
        }
        return m_card.openBeforeEnd;
    }

    // Adds a line that fills the slot and moves no other line's field.
    void AddLine(int slot, const QString &value)
    {
        const Prop prop = slot == sEmail ? Prop::Email : Prop::Tel;
        const qsizetype at = NewLinesAt();
        const std::vector<int> before = Slots();
        const auto candidates = Candidates(slot);
        for (qsizetype c = 0; c < candidates.size(); ++c) {
            const std::size_t index = Insert(
                Item{at, 0, nullptr, prop, candidates[c].second, candidates[c].first, WrittenValue(prop, value, m_card.v21)});
            std::vector<int> after = Slots();
            const bool fills = after[index] == slot;
            after.erase(after.begin() + std::ptrdiff_t(index));
            if ((fills && after == before) || c + 1 == candidates.size())
                return;
            m_items.erase(m_items.begin() + std::ptrdiff_t(index));
        }
    }

    void WriteSlot(int slot)
    {
        const QString &want = m_want.*FieldOf(slot);
        if (want == m_before.*FieldOf(slot))
            return;
        if (const int index = ItemOf(slot); index >= 0) {
            Item &item = m_items[std::size_t(index)];
            item.text = WrittenValue(item.prop, want, m_card.v21);
            item.cleared = want.isEmpty();
            return;
        }
        if (want.isEmpty())
            return;
        // A second number needs a first before it, be it empty.
        if (slot == sBusiness2 && ItemOf(sBusiness) < 0)
            AddLine(sBusiness, QString());
        if (slot == sHome2 && ItemOf(sHome) < 0)
            AddLine(sHome, QString());
        AddLine(slot, want);
    }

    // A field cleared drops its line, unless a later line would move into its place.
    void DropEmptied()
    {
        for (std::size_t i = m_items.size(); i-- > 0;) {
            Item &item = m_items[i];
            if (!item.field || !item.cleared)
                continue;
            std::vector<int> with = Slots();
            std::vector<int> without = Slots(&item);
            with[i] = -1;
            if (with == without)
                item.drop = true;
        }
    }

    QByteArray Output() const
    {
        const QByteArray &text = m_card.source.text;
        QByteArray out;
        out.reserve(text.size() + 256);
        qsizetype pos = 0;
        for (const Item &item : m_items) {
            if (item.field && !item.text)
                continue;
            out.append(QByteArrayView(text).sliced(pos, item.at - pos));
            if (item.field) {
                pos = item.field->end;
                if (!item.drop)
                    out += Compose(KeptHead(*item.field, m_card), *item.text, m_card);
            } else {
                pos = item.at;
                out += Compose(item.head, *item.text, m_card);
            }
        }
        out.append(QByteArrayView(text).sliced(pos));
        return out;
    }

    const Card &m_card;
    const TContactFields &m_before;
    const TContactFields &m_want;
    std::vector<Item> m_items;
    int m_seq = 0;
};

} // namespace

QStringList TContactFields::Values() const
{
    return {FirstName,           LastName,           Email1Address,            BusinessTelephoneNumber,
            HomeTelephoneNumber, MobileTelephoneNumber, Business2TelephoneNumber, Home2TelephoneNumber};
}

TContactFields TContactFields::FromValues(const QStringList &v)
{
    return TContactFields{v.value(0), v.value(1), v.value(2), v.value(3), v.value(4), v.value(5), v.value(6), v.value(7)};
}

bool ReadContactCard(const QByteArray &bytes, TContactFields &fields, QString &reason)
{
    fields = TContactFields();
    Card card;
    if (!ParseCard(bytes, card, reason))
        return false;
    fields = FieldsOf(card);
    return true;
}

bool UpdateContactCard(const QByteArray &original, const TContactFields &fields, QByteArray &updated,
                       QString &reason)
{
    Card card;
    if (!ParseCard(original, card, reason))
        return false;
    QStringList values = fields.Values();
    for (QString &value : values)
        value = Normalized(value);
    const TContactFields want = TContactFields::FromValues(values);
    const TContactFields before = FieldsOf(card);
    if (want.Values() == before.Values()) {
        updated = original;
        return true;
    }
    updated = Save(card.source, Writer(card, before, want).Run());
    return true;
}

} // namespace platform
