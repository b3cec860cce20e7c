#pragma once

// One XML part of an Office Open XML package held in memory, read token by
// token within bounds, so that no part can make the reader hold more than a
// few megabytes or scan without end: the part's unpacked size, how far it
// unpacks beyond its packed size, the size of one token (a tag with its
// attributes, a text, a comment) and the depth of its elements are all
// bounded. Internal to the .xlsx reader.

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <memory>

class QBuffer;
class QuaZip;
class QuaZipFile;

namespace platform::spreadsheet::detail {

// The most characters a cell holds, as in the spreadsheet application.
constexpr qsizetype kMaxCellChars = 32767;

class XmlPart {
public:
    // Parts that are read through (sheets, shared strings) and the small
    // ones that are read whole at the open (relationships, the workbook).
    enum class Kind { Content, Index };

    // The part of that name (the first match, regardless of case), or
    // nothing when the package has none. Throws ReadFailure: Damaged when
    // the package cannot be read, TooLarge beyond the part's size bounds.
    static std::unique_ptr<XmlPart> Open(const QByteArray &package, const QString &name, Kind kind);
    // Throws TooLarge when a part of these sizes is beyond the bounds.
    static void CheckSize(quint64 unpacked, quint64 packed, Kind kind);
    ~XmlPart();

    // Back to the part's beginning.
    void Restart();
    // The next token. At the end of the part EndDocument, once the part's
    // checksum was found right. Throws ReadFailure: Damaged for what is not
    // well-formed XML, a document type declaration (which the format
    // forbids) or a failing checksum; TooLarge beyond the bounds.
    QXmlStreamReader::TokenType Next();
    const QXmlStreamReader &Xml() const { return m_xml; }
    // Of the current start or end element: 1 for the root.
    int Depth() const { return m_depth; }
    // Inside the element at depth: on to the next start element, true; or
    // to the element's end, false.
    bool NextStart(int depth);

    // At a start element: appends the text inside it (its children's texts
    // too) to text, ending at its end element. Throws TooLarge when text
    // would hold more than kMaxCellChars.
    void AppendText(QString &text);
    // At a start element: passes over it to its end element.
    void Skip();

private:
    XmlPart() = default;
    bool Feed();
    void Finish();

    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QuaZip> m_zip;
    std::unique_ptr<QuaZipFile> m_file;
    QXmlStreamReader m_xml;
    quint64 m_fedSinceToken = 0; // unpacked bytes given to the XML reader since the last token
    int m_depth = 0;
    bool m_leaving = false;     // the current token ends an element
};

} // namespace platform::spreadsheet::detail
