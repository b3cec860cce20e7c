// The mail client's card reader and its write-back on any bytes: no crash,
// fields in composed form without carriage returns, an unchanged card written
// back byte for byte, and a card written back with other fields reads as
// exactly those fields.
#include "fuzz/fuzzsupport.h"
#include "platform/mailclient/vcardcard.h"

#include <array>

namespace {

using platform::TContactFields;

QString Describe(const QStringList &values)
{
    QStringList quoted;
    for (const QString &value : values)
        quoted << QLatin1Char('"') + value + QLatin1Char('"');
    return quoted.join(QLatin1Char(','));
}

// What a field reads as once written: composed, line breaks as "\n".
QString AsRead(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    value.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return value.normalized(QString::NormalizationForm_C);
}

// Other fields for the card, chosen by the input: kept, cleared, a value that
// needs escaping or encoding, or a piece of the input itself.
TContactFields Varied(const TContactFields &fields, const QByteArray &bytes)
{
    static const std::array<const char *, 14> samples = {
        "Semi;Colon", "Komma, Punkt.", "Back\\slash\\", "zwei\r\nZeilen", "nur\rCR", "Mu\xcc\x88ller",
        "tel:0511 1", "=3D=", " ", "\xe2\x82\xac \xc3\x9f", "Ay\xc5\x9f" "e", "\xf0\x9f\x98\x80", "\"x:y\"", "\\n"};
    quint64 h = 1469598103934665603ull;
    for (const char c : bytes)
        h = (h ^ quint8(c)) * 1099511628211ull;
    QStringList values = fields.Values();
    for (QString &value : values) {
        h = h * 6364136223846793005ull + 1442695040888963407ull;
        const quint64 pick = h >> 33;
        switch (pick % 5) {
        case 0:
        case 1: break;
        case 2: value.clear(); break;
        case 3: value = QString::fromUtf8(samples[(pick / 5) % samples.size()]); break;
        default: {
            const qsizetype from = bytes.isEmpty() ? 0 : qsizetype((pick / 5) % quint64(bytes.size()));
            value = QString::fromUtf8(bytes.mid(from, 1 + qsizetype((pick / 7) % 24)));
        }
        }
    }
    return TContactFields::FromValues(values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TContactFields fields;
    QString reason;
    QByteArray written;
    if (!platform::ReadContactCard(bytes, fields, reason)) {
        fuzz::Expect(!reason.isEmpty(), "a card that cannot be read has a reason");
        QString again;
        fuzz::Expect(!platform::UpdateContactCard(bytes, fields, written, again) && again == reason,
                     "what cannot be read is not written back", again);
        return 0;
    }
    for (const QString &value : fields.Values()) {
        fuzz::Expect(value == value.normalized(QString::NormalizationForm_C), "fields are composed", value);
        fuzz::Expect(!value.contains(QLatin1Char('\r')), "line breaks read as LF", value);
    }

    fuzz::Expect(platform::UpdateContactCard(bytes, fields, written, reason) && written == bytes,
                 "an unchanged card is written back as it was");

    const TContactFields varied = Varied(fields, bytes);
    fuzz::Expect(platform::UpdateContactCard(bytes, varied, written, reason), "a readable card is written back", reason);
    TContactFields reread;
    fuzz::Expect(platform::ReadContactCard(written, reread, reason), "the written card reads", reason);
    QStringList expected;
    for (const QString &value : varied.Values())
        expected << AsRead(value);
    fuzz::Expect(reread.Values() == expected, "the written card reads as the fields written",
                 Describe(reread.Values()) + QStringLiteral(" != ") + Describe(expected));
    for (const char *mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        const QByteArray bom(mark);
        if (bytes.startsWith(bom) && !bytes.mid(bom.size()).startsWith(bom))
            fuzz::Expect(written.startsWith(bom) && !written.mid(bom.size()).startsWith(bom),
                         "the byte-order mark stays, once");
    }
    return 0;
}
