// The two number rules on any text: no crash, and results of the promised shape.
#include "numbers/numberrules.h"
#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The same bytes are decoded three ways; UTF-16 takes whole byte pairs, so an odd last byte is
    // left out.
    const QString texts[] = {QString::fromUtf8(bytes), QString::fromLatin1(bytes),
                             QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)};
    for (const QString &text : texts) {
        const QString dial = numbers::PbxDialNumber(text);
        for (QChar c : dial)
            fuzz::Expect(c >= QLatin1Char('0') && c <= QLatin1Char('9'), "dial number holds digits only", dial);
        const QString pasted = numbers::PasteRuleNumber(text);
        // PasteRuleNumber must return something for any text, empty text included, and only
        // digits, # and *.
        fuzz::Expect(!pasted.isEmpty(), "pasted number never empty");
        for (QChar c : pasted)
            fuzz::Expect((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('#') || c == QLatin1Char('*'),
                         "pasted number holds digits, # and * only", pasted);
    }
    return 0;
}
