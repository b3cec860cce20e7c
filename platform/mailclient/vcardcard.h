#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// The contact fields the mail client offers for one card, in this order.
struct TContactFields {
    QString FirstName;
    QString LastName;
    QString Email1Address;
    QString BusinessTelephoneNumber;
    QString HomeTelephoneNumber;
    QString MobileTelephoneNumber;
    QString Business2TelephoneNumber;
    QString Home2TelephoneNumber;

    QStringList Values() const;
    static TContactFields FromValues(const QStringList &values);
};

// Reads the first card of a file: vCard 2.1, 3.0 or 4.0; UTF-8, Windows-1252
// or UTF-16; CHARSET, QUOTED-PRINTABLE and 8BIT per property; folded lines.
// False with a German reason when the bytes hold no sound card. Values come in
// composed form (NFC) with line breaks as "\n". Any bytes are safe; the time is
// linear in their number.
//
// The fields: N gives last and first name, the first EMAIL the address. A TEL
// marked WORK is the business number (the second one business 2), HOME the
// home number (the second home 2), CELL the mobile number; a TEL without a
// kind, or only VOICE, fills the first free of business and business 2 after
// the marked ones. Fax, pager and other kinds (car, ISDN, ...) fill none.
bool ReadContactCard(const QByteArray &bytes, TContactFields &fields, QString &reason);

// The card with the given fields written into it. Every other line stays as
// it was, byte for byte, and so do the file's encoding and byte-order mark; a
// number keeps its kind. Reading the result gives the fields (composed, line
// breaks as "\n"). False with the reason of ReadContactCard when the original
// holds no sound card.
bool UpdateContactCard(const QByteArray &original, const TContactFields &fields, QByteArray &updated,
                       QString &reason);

} // namespace platform
