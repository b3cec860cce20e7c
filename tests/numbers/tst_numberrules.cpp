/*
 * Checks two rules that turn a typed or pasted phone number into a dial string. Each `_data`
 * function fills a QTest table of input text and expected result, and the matching test runs the
 * rule on one row and compares. The PbxDialNumber rows cover trimming, keeping ASCII digits only,
 * the first "+49", and the first "(" and what follows it. The PasteRuleNumber rows show a rule
 * that keeps `*` and `#`, turns the first "+49" into a 0 and ignores parentheses. A last test
 * requires every usual stored spelling of one number to give the same dial string.
 */
#include "numbers/numberrules.h"

#include <QTest>

class TestNumberRules : public QObject {
    Q_OBJECT

private slots:
    void pbxDialNumber_data();
    void pbxDialNumber();
    void pasteRule_data();
    void pasteRule();
    void storedFormsGiveOneDialString();
};

void TestNumberRules::pbxDialNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The separator is dropped, leaving 05111234, and a leading 0 is added: 005111234.
    QTest::newRow("blank") << "0511 1234" << "005111234";
    QTest::newRow("slash") << "0511/1234" << "005111234";
    // +49 goes, the character after the first "(" is 5 and not 0, so a 0 is put in: 0511 1234,
    // then the leading 0 gives 005111234.
    QTest::newRow("+49, area code in parentheses") << "+49 (511) 12 34" << "005111234";
    // Here the parenthesised code already starts with 0, so no extra 0 is put in and the result
    // equals the row above.
    QTest::newRow("+49, parenthesised code with 0") << "+49 (0511) 1234" << "005111234";
    // With no "(" nothing puts the trunk 0 back: 5111234 gets only the leading 0.
    QTest::newRow("+49 without parentheses loses trunk 0") << "+49 511 1234" << "05111234";
    QTest::newRow("+49 (30)") << "+49 (30) 1234567" << "00301234567";
    // +43 stays as digits: 43, then 0 for the "(1", then 1 and 234, giving 4301234 and, with the
    // leading 0, 04301234.
    QTest::newRow("other country keeps its code") << "+43 (1) 234" << "04301234";
    QTest::newRow("0049 is no prefix") << "0049 511 1234" << "000495111234";
    // The blank after "(" is not a 0, so a 0 is put in: 0 030 123 becomes 0030123, then 00030123.
    QTest::newRow("blank after ( counts as not 0") << "( 030) 123" << "00030123";
    // An "(" with nothing after it also gets the 0: 030 plus 0 is 0300, then 00300.
    QTest::newRow("( as last character") << "030 (" << "00300";
    QTest::newRow("lone (") << "(" << "00";
    QTest::newRow("zero") << "0" << "00";
    QTest::newRow("# and * dropped") << "*31#" << "031";
    QTest::newRow("only first +49 deleted") << "+4930+49" << "03049";
    // With no digits left no leading 0 is added, so the result is empty rather than "0".
    QTest::newRow("+49 alone") << "+49" << "";
    QTest::newRow("letters") << "abc" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks only") << "   " << "";
    // Stored values often carry a line break or tab at either end.
    QTest::newRow("control characters trimmed") << "\t\r\n+49 (511) 1234\r\n" << "005111234";
    // Only the first "(" gets the check; "(30)" has no 0 put in, giving 0511 30 1 and then
    // 00511301.
    QTest::newRow("only first ( looked at") << "(0511) (30) 1" << "00511301";
    // Only ASCII 0 to 9 count as digits here, so other Unicode digit forms are dropped like
    // letters.
    QTest::newRow("superscript digit is no digit") << QString::fromUtf8("0511 1234²") << "005111234";
    QTest::newRow("arabic-indic digit is no digit") << QString::fromUtf8("٠٥ 12") << "012";
    QTest::newRow("fullwidth digits dropped") << QString::fromUtf8("０５１１") << "";
}

void TestNumberRules::pbxDialNumber()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString result = numbers::PbxDialNumber(text);
    QCOMPARE(result, expected);
    // Never "0" alone: the result is either empty or "0" plus digits.
    QVERIFY(result.isEmpty() || result.size() >= 2);
}

void TestNumberRules::pasteRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Every expected result in this table starts with 0, even for empty or letter-only input.
    QTest::newRow("slash") << "0511/1234" << "005111234";
    // The first "+49" is replaced by a 0 and then the leading 0 is added: "0 511 1234" becomes
    // 005111234.
    QTest::newRow("+49 keeps trunk 0") << "+49 511 1234" << "005111234";
    QTest::newRow("+49 (511)") << "+49 (511) 12 34" << "005111234";
    // "+49 (0511) 1234" becomes "0 (0511) 1234", so the digits are 005111234, and with the leading
    // 0 that is 0005111234.
    QTest::newRow("+49 (0511) gains one 0 too many") << "+49 (0511) 1234" << "0005111234";
    // The +49 is found after other text too: "Tel. 0 511" keeps 0511, and the leading 0 gives
    // 00511.
    QTest::newRow("text before +49") << "Tel. +49 511" << "00511";
    QTest::newRow("# and * kept") << "*21#" << "0*21#";
    QTest::newRow("zero") << "0" << "00";
    QTest::newRow("letters") << "abc" << "0";
    QTest::newRow("empty clipboard") << "" << "0";
    // "+4930+49" becomes "030+49", whose dial characters are 03049; with the leading 0 that is
    // 003049.
    QTest::newRow("only first +49 deleted") << "+4930+49" << "003049";
    QTest::newRow("0049 is no prefix") << "0049 511" << "00049511";
    QTest::newRow("no trimming, control characters dropped") << "\t0511\r\n" << "00511";
    // No 0 is put in after "(" here, so the digits 5111 only gain the leading 0.
    QTest::newRow("( not looked at") << "(511) 1" << "05111";
    QTest::newRow("superscript digit is no digit") << QString::fromUtf8("²³") << "0";
}

void TestNumberRules::pasteRule()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The paste rule has no size check: unlike PbxDialNumber it yields "0" for empty input.
    QCOMPARE(numbers::PasteRuleNumber(text), expected);
}

// The caller lookup compares cleaned numbers, so the ways a number is stored
// must all meet in one dial string.
void TestNumberRules::storedFormsGiveOneDialString()
{
    // "(0511) 1234" needs no inserted 0 because its code already starts with 0.
    const QStringList forms{"0511 1234", "0511/1234", "0511-1234", "+49 (511) 12 34",
                            "+49 (0511) 1234", "(0511) 1234"};
    for (const QString &form : forms)
        QCOMPARE(numbers::PbxDialNumber(form), QStringLiteral("005111234"));
}

QTEST_GUILESS_MAIN(TestNumberRules)
#include "tst_numberrules.moc"
