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

// Which contact field a telephone property fills, from its type parameters
// ("WORK", "TYPE=work,voice", "TYPE=\"cell\""): first work number business,
// second business 2, likewise home; cell mobile; fax and pager none. A number
// without a kind counts as a work number.
enum class TTelKind { Work, Home, Cell, Other };
TTelKind ClassifyTel(const QStringList &parameters);

// Reads one card (vCard 2.1, 3.0 or 4.0) with the vformat library; false with
// a German reason when the bytes hold no sound card.
bool ReadContactCard(const QByteArray &bytes, TContactFields &fields, QString &reason);

// The card with the given fields written into it; every other line stays as
// it was. Fields that were empty and stay empty add nothing.
QByteArray UpdateContactCard(const QByteArray &original, const TContactFields &fields);

} // namespace platform
