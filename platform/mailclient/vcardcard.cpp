#include "platform/mailclient/vcardcard.h"

#include "platform/core/textcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <vf_iface.h>

namespace platform {

namespace {

enum class Codec { Utf8, Windows1252, Utf16LE, Utf16BE };

Codec DetectCodec(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return Codec::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return Codec::Utf16BE;
    // UTF-16 without a mark still shows its zero bytes.
    if (bytes.size() >= 4 && bytes.at(0) != 0 && bytes.at(1) == 0 && bytes.at(3) == 0)
        return Codec::Utf16LE;
    if (bytes.size() >= 4 && bytes.at(0) == 0 && bytes.at(1) != 0 && bytes.at(2) == 0)
        return Codec::Utf16BE;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? Codec::Windows1252 : Codec::Utf8;
}

QString Decode(const QByteArray &bytes, Codec codec)
{
    switch (codec) {
    case Codec::Utf16LE: return QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom).decode(bytes);
    case Codec::Utf16BE: return QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom).decode(bytes);
    case Codec::Windows1252: return FromWindows1252(bytes);
    case Codec::Utf8: break;
    }
    return DecodeUtf8OrWindows1252(bytes);
}

QByteArray Encode(const QString &text, Codec codec)
{
    switch (codec) {
    case Codec::Utf16LE: return QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
    case Codec::Utf16BE: return QByteArray("\xFE\xFF", 2) + QStringEncoder(QStringEncoder::Utf16BE).encode(text);
    case Codec::Windows1252: return ToWindows1252(text);
    case Codec::Utf8: break;
    }
    return text.toUtf8();
}

QString Unescape(const QString &value, bool full)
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
        if (n == QLatin1Char(';') || (full && (n == QLatin1Char(',') || n == QLatin1Char('\\')))) {
            out.append(n);
            ++i;
        } else if (full && (n == QLatin1Char('n') || n == QLatin1Char('N'))) {
            out.append(QLatin1Char('\n'));
            ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

QString Escape(const QString &value, bool full)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char(';') || (full && (c == QLatin1Char(',') || c == QLatin1Char('\\'))))
            out.append(QLatin1Char('\\'));
        if (full && c == QLatin1Char('\n')) {
            out.append(QStringLiteral("\\n"));
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            continue;
        out.append(c);
    }
    return out;
}

// The types of a property, from its parameters: bare words (2.1) and TYPE lists.
QStringList TypesOf(const QStringList &parameters)
{
    QStringList types;
    for (QString parameter : parameters) {
        parameter = parameter.trimmed();
        const qsizetype eq = parameter.indexOf(QLatin1Char('='));
        if (eq < 0) {
            types << parameter.toUpper();
            continue;
        }
        if (parameter.left(eq).trimmed().compare(QLatin1String("TYPE"), Qt::CaseInsensitive) != 0)
            continue;
        QString list = parameter.mid(eq + 1);
        list.remove(QLatin1Char('"'));
        for (const QString &type : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            types << type.trimmed().toUpper();
    }
    return types;
}

QString ParameterValue(const QStringList &parameters, const QString &name)
{
    for (const QString &parameter : parameters) {
        const qsizetype eq = parameter.indexOf(QLatin1Char('='));
        if (eq > 0 && parameter.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            QString value = parameter.mid(eq + 1).trimmed();
            value.remove(QLatin1Char('"'));
            return value;
        }
    }
    return QString();
}

QString DecodeValue(const QByteArray &bytes, const QStringList &parameters)
{
    const QString charset = ParameterValue(parameters, QStringLiteral("CHARSET"));
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) {
            const QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    return DecodeUtf8OrWindows1252(bytes);
}

// The library splits values at every ";", also at an escaped one: join those again.
QList<QByteArray> JoinEscapedSplits(const QList<QByteArray> &values)
{
    QList<QByteArray> joined;
    bool glue = false;
    for (const QByteArray &value : values) {
        if (glue)
            joined.last() += ';' + value;
        else
            joined << value;
        const QByteArray &last = joined.constLast();
        qsizetype backslashes = 0;
        while (backslashes < last.size() && last.at(last.size() - 1 - backslashes) == '\\')
            ++backslashes;
        glue = backslashes % 2 == 1;
    }
    return joined;
}

// Telephone values of vCard 4.0 may be "tel:" URIs.
QString TelValue(QString value)
{
    if (value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        value.remove(0, 4);
    return value;
}

// Fills the fields from the properties in card order; shared by reading and writing.
struct FieldSlots {
    TContactFields *fields;
    int work = 0;
    int home = 0;
    bool email = false;
    bool cell = false;
    bool name = false;

    // The field a property fills, or nullptr.
    QString *Slot(const QString &property, const QStringList &parameters)
    {
        if (property == QLatin1String("EMAIL")) {
            if (email)
                return nullptr;
            email = true;
            return &fields->Email1Address;
        }
        if (property != QLatin1String("TEL"))
            return nullptr;
        switch (ClassifyTel(parameters)) {
        case TTelKind::Work:
            ++work;
            return work == 1 ? &fields->BusinessTelephoneNumber
                             : (work == 2 ? &fields->Business2TelephoneNumber : nullptr);
        case TTelKind::Home:
            ++home;
            return home == 1 ? &fields->HomeTelephoneNumber : (home == 2 ? &fields->Home2TelephoneNumber : nullptr);
        case TTelKind::Cell:
            if (cell)
                return nullptr;
            cell = true;
            return &fields->MobileTelephoneNumber;
        case TTelKind::Other: break;
        }
        return nullptr;
    }
};

// One property of a card as written, with its physical lines.
struct CardLine {
    QStringList raw;
    QString name;       // upper case, without group
    QString head;       // everything before the value's colon
    QStringList parameters;
    QString value;      // unfolded, still escaped
};

QList<CardLine> SplitCard(const QString &text)
{
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList physical = normal.split(QLatin1Char('\n'));
    if (!physical.isEmpty() && physical.constLast().isEmpty())
        physical.removeLast();
    QList<CardLine> lines;
    bool softBreak = false;
    for (const QString &line : physical) {
        const bool folded = !lines.isEmpty() && !line.isEmpty() && (line.at(0) == QLatin1Char(' ') || line.at(0) == QLatin1Char('\t'));
        if (!lines.isEmpty() && (folded || softBreak)) {
            CardLine &last = lines.last();
            last.raw << line;
            if (softBreak) {
                last.value.chop(1);
                last.value += line;
            } else {
                last.value += line.mid(1);
            }
        } else {
            CardLine card;
            card.raw << line;
            qsizetype colon = -1;
            bool quoted = false;
            for (qsizetype i = 0; i < line.size() && colon < 0; ++i) {
                if (line.at(i) == QLatin1Char('"'))
                    quoted = !quoted;
                else if (line.at(i) == QLatin1Char(':') && !quoted)
                    colon = i;
            }
            card.head = colon < 0 ? line : line.left(colon);
            card.value = colon < 0 ? QString() : line.mid(colon + 1);
            QStringList parts = card.head.split(QLatin1Char(';'));
            QString name = parts.takeFirst().trimmed().toUpper();
            if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0)
                name = name.mid(dot + 1);
            card.name = name;
            card.parameters = parts;
            lines << card;
        }
        const CardLine &current = lines.last();
        softBreak = current.value.endsWith(QLatin1Char('='))
                    && current.head.contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive);
    }
    return lines;
}

// Splits a structured value at unescaped ';'.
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

TTelKind ClassifyTel(const QStringList &parameters)
{
    const QStringList types = TypesOf(parameters);
    if (types.contains(QLatin1String("FAX")) || types.contains(QLatin1String("PAGER")))
        return TTelKind::Other;
    if (types.contains(QLatin1String("CELL")))
        return TTelKind::Cell;
    if (types.contains(QLatin1String("HOME")))
        return TTelKind::Home;
    return TTelKind::Work;
}

bool ReadContactCard(const QByteArray &bytes, TContactFields &fields, QString &reason)
{
    fields = TContactFields();
    if (bytes.trimmed().isEmpty()) {
        reason = QStringLiteral("Die Datei ist leer.");
        return false;
    }
    QByteArray input = bytes;
    const Codec codec = DetectCodec(bytes);
    if (codec == Codec::Utf16LE || codec == Codec::Utf16BE)
        input = Decode(bytes, codec).toUtf8();
    if (input.startsWith("\xEF\xBB\xBF"))
        input.remove(0, 3);
    if (!input.contains("BEGIN:VCARD") && !input.contains("begin:vcard") && !input.toUpper().contains("BEGIN:VCARD")) {
        reason = QStringLiteral("Die Datei enthält keine Visitenkarte.");
        return false;
    }

    VF_PARSER_T *parser = nullptr;
    VF_OBJECT_T *object = nullptr;
    bool ok = vf_parse_init(&parser, &object);
    if (ok)
        ok = vf_parse_text(parser, input.data(), int(input.size()));
    if (parser)
        ok = vf_parse_end(parser) && ok;
    if (!ok || !object || qstricmp(vf_get_object_type(object), "VCARD") != 0) {
        if (object)
            vf_delete_object(object, TRUE);
        reason = QStringLiteral("Die Visitenkarte ist beschädigt.");
        return false;
    }

    QString version;
    FieldSlots cardSlots{&fields};
    VF_PROP_T *property = nullptr;
    if (vf_get_property(&property, object, VFGP_FIND, nullptr, "*", nullptr)) {
        do {
            const char *nameText = vf_get_prop_name_string(property, 0);
            if (!nameText)
                continue;
            const QString name = QString::fromLatin1(nameText).toUpper();
            QStringList parameters;
            for (uint32_t i = 1;; ++i) {
                const char *part = vf_get_prop_name_string(property, i);
                if (!part)
                    break;
                parameters << QString::fromLatin1(part);
            }
            void *raw = nullptr;
            uint32_t size = 0;
            vf_encoding_t encoding = VF_ENC_UNKNOWN;
            if (!vf_get_prop_value(property, &raw, &size, &encoding))
                continue;
            QList<QByteArray> values;
            if (encoding == VF_ENC_7BIT || encoding == VF_ENC_QUOTEDPRINTABLE) {
                for (uint32_t i = 0; i < size; ++i) {
                    const char *text = vf_get_prop_value_string(property, i);
                    values << QByteArray(text ? text : "");
                }
            } else if (encoding == VF_ENC_8BIT) {
                values << QByteArray(static_cast<const char *>(raw), int(size));
            } else {
                continue;
            }
            values = JoinEscapedSplits(values);
            if (name == QLatin1String("VERSION")) {
                version = QString::fromLatin1(values.value(0)).trimmed();
                continue;
            }
            const bool full = version != QLatin1String("2.1");
            if (name == QLatin1String("N")) {
                if (cardSlots.name)
                    continue;
                cardSlots.name = true;
                fields.LastName = Unescape(DecodeValue(values.value(0), parameters), full);
                fields.FirstName = Unescape(DecodeValue(values.value(1), parameters), full);
                continue;
            }
            QString *slot = cardSlots.Slot(name, parameters);
            if (!slot)
                continue;
            QStringList parts;
            for (const QByteArray &value : values)
                parts << DecodeValue(value, parameters);
            QString value = Unescape(parts.join(QLatin1Char(';')), full);
            *slot = name == QLatin1String("TEL") ? TelValue(value) : value;
        } while (vf_get_next_property(&property));
    }
    vf_delete_object(object, TRUE);
    return true;
}

QByteArray UpdateContactCard(const QByteArray &original, const TContactFields &fields)
{
    TContactFields before;
    QString reason;
    ReadContactCard(original, before, reason);

    const Codec codec = DetectCodec(original);
    QList<CardLine> lines = SplitCard(Decode(original, codec));
    QString version = QStringLiteral("3.0");
    for (const CardLine &line : lines)
        if (line.name == QLatin1String("VERSION"))
            version = line.value.trimmed();
    const bool v21 = version == QLatin1String("2.1");
    const bool v40 = version == QLatin1String("4.0");

    // The parameters a rewritten line keeps: the value is written plain now.
    const auto keptHead = [&](const CardLine &line, const QString &value) {
        QStringList head{line.head.split(QLatin1Char(';')).constFirst()};
        for (const QString &parameter : line.parameters) {
            const QString upper = parameter.trimmed().toUpper();
            if (upper.startsWith(QLatin1String("ENCODING=")) || upper.startsWith(QLatin1String("CHARSET="))
                || upper == QLatin1String("QUOTED-PRINTABLE") || upper == QLatin1String("BASE64"))
                continue;
            head << parameter;
        }
        bool ascii = true;
        for (const QChar c : value)
            ascii = ascii && c.unicode() < 0x80;
        if (v21 && !ascii && codec == Codec::Utf8)
            head << QStringLiteral("CHARSET=UTF-8");
        return head.join(QLatin1Char(';'));
    };

    // Lines to replace or drop, found by the same rule that reads them.
    TContactFields located;
    FieldSlots cardSlots{&located};
    int nameLine = -1;
    QList<QPair<int, QString *>> found;
    // A file of several cards: the first is the contact.
    int cardEnd = int(lines.size());
    for (int i = 0; i < lines.size() && cardEnd == lines.size(); ++i)
        if (lines.at(i).name == QLatin1String("END"))
            cardEnd = i;
    for (int i = 0; i < cardEnd; ++i) {
        const CardLine &line = lines.at(i);
        if (line.name == QLatin1String("N") && nameLine < 0)
            nameLine = i;
        else if (QString *slot = cardSlots.Slot(line.name, line.parameters))
            found << qMakePair(i, slot);
    }
    const QList<const QString *> slotOrder{&located.FirstName,
                                           &located.LastName,
                                           &located.Email1Address,
                                           &located.BusinessTelephoneNumber,
                                           &located.HomeTelephoneNumber,
                                           &located.MobileTelephoneNumber,
                                           &located.Business2TelephoneNumber,
                                           &located.Home2TelephoneNumber};
    const QStringList newValues = fields.Values();
    const QStringList oldValues = before.Values();
    const auto newValue = [&](const QString *slot) { return newValues.at(slotOrder.indexOf(slot)); };
    const auto oldValue = [&](const QString *slot) { return oldValues.at(slotOrder.indexOf(slot)); };

    QList<int> drop;
    for (const auto &[index, slot] : found) {
        const QString value = newValue(slot);
        if (value == oldValue(slot))
            continue;
        if (value.isEmpty()) {
            drop << index;
            continue;
        }
        CardLine &line = lines[index];
        line.raw = QStringList{keptHead(line, value) + QLatin1Char(':') + Escape(value, !v21)};
    }
    if (fields.FirstName != before.FirstName || fields.LastName != before.LastName) {
        QStringList components{Escape(fields.LastName, !v21), Escape(fields.FirstName, !v21)};
        if (nameLine >= 0) {
            const QStringList old = SplitComponents(lines.at(nameLine).value);
            components << old.mid(2);
        }
        while (!v21 && components.size() < 5)
            components << QString();
        const QString value = components.join(QLatin1Char(';'));
        if (nameLine >= 0) {
            CardLine &line = lines[nameLine];
            line.raw = QStringList{keptHead(line, fields.LastName + fields.FirstName) + QLatin1Char(':') + value};
        } else {
            CardLine line;
            line.raw = QStringList{QStringLiteral("N:") + value};
            int at = 1;
            for (int i = 0; i < cardEnd; ++i)
                if (lines.at(i).name == QLatin1String("VERSION")) {
                    at = i + 1;
                    break;
                }
            lines.insert(std::min<qsizetype>(at, lines.size()), line);
            for (auto &entry : found)
                if (entry.first >= at)
                    ++entry.first;
            for (int &index : drop)
                if (index >= at)
                    ++index;
        }
    }

    // Fields the card did not have yet come before its end.
    QStringList added;
    const auto add = [&](const QString *locatedSlot, const QString &head) {
        for (const auto &entry : found)
            if (entry.second == locatedSlot)
                return;
        const QString value = newValue(locatedSlot);
        if (!value.isEmpty())
            added << head + QLatin1Char(':') + Escape(value, !v21);
    };
    const auto tel = [&](const char *types) {
        const QString list = QString::fromLatin1(types);
        if (v21)
            return QStringLiteral("TEL;") + QString(list).replace(QLatin1Char(','), QLatin1Char(';'));
        return QStringLiteral("TEL;TYPE=") + (v40 ? list.toLower() : list);
    };
    add(&located.Email1Address, v21 ? QStringLiteral("EMAIL;INTERNET") : QStringLiteral("EMAIL;TYPE=INTERNET"));
    add(&located.BusinessTelephoneNumber, tel("WORK,VOICE"));
    add(&located.Business2TelephoneNumber, tel("WORK,VOICE"));
    add(&located.HomeTelephoneNumber, tel("HOME,VOICE"));
    add(&located.Home2TelephoneNumber, tel("HOME,VOICE"));
    add(&located.MobileTelephoneNumber, tel("CELL,VOICE"));

    QStringList out;
    int end = -1;
    for (int i = 0; i < lines.size() && end < 0; ++i)
        if (lines.at(i).name == QLatin1String("END"))
            end = i;
    for (int i = 0; i < lines.size(); ++i) {
        if (i == end)
            out << added;
        if (!drop.contains(i))
            out << lines.at(i).raw;
    }
    if (end < 0)
        out << added;
    return Encode(out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), codec);
}

} // namespace platform
