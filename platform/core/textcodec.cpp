/*
 * Converts between QString and Windows-1252 by hand: code points below 0x80 and from 0xA0 to 0xFF
 * map to the byte of the same value, and the bytes 0x80 to 0x9F go through a 32-entry table whose
 * zero entries mark unassigned bytes. DecodeUtf8OrWindows1252 tries strict UTF-8 first and falls
 * back to that decoder.
 */
#include "platform/core/textcodec.h"

#include <QStringDecoder>
#include <array>

namespace platform {

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five undefined positions.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

QByteArray ToWindows1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i; // one character outside the BMP, one '?'
            out.append('?');
            continue;
        }
        // These positions are the same in both, e.g. U+00E4 becomes byte 0xE4.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        // Anything else is looked up in the table, where position k stands for byte 0x80 + k; a
        // lone surrogate also ends up as '?'.
        char mapped = '?';
        for (int k = 0; k < 32; ++k) {
            if (kHighControls[k] != 0 && kHighControls[k] == u) {
                mapped = char(0x80 + k);
                break;
            }
        }
        out.append(mapped);
    }
    return out;
}

QString FromWindows1252(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Unassigned bytes in 0x80 to 0x9F fall to the else branch and become the control
        // character of the same value, so decoding never fails.
        if (b >= 0x80 && b <= 0x9F && kHighControls[b - 0x80] != 0)
            out.append(QChar(kHighControls[b - 0x80]));
        else
            out.append(QChar(char16_t(b)));
    }
    return out;
}

QString DecodeUtf8OrWindows1252(const QByteArray &bytes)
{
    // Stateless decoding of the whole buffer counts bytes cut off mid-character as an error
    // instead of holding them for a later call, so such input falls back too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return FromWindows1252(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace platform
