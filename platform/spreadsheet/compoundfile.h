#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace platform::spreadsheet::detail {

// A compound file (the container of .xls workbooks and of encrypted Office
// Open XML packages), read from its bytes. Only what the readers need: the
// names of its entries and the bytes of a stream. Damaged structures (a
// chain that loops or leaves the file, a count the file cannot hold) give
// nothing rather than reading out of bounds or without end.
class CompoundFile {
public:
    static bool HasSignature(const QByteArray &bytes);
    explicit CompoundFile(QByteArray bytes);

    bool IsValid() const { return m_valid; }
    bool HasEntry(const QString &name) const;
    // The stream of that name (first match, case-insensitive); nothing when
    // missing or unreadable.
    std::optional<QByteArray> Stream(const QString &name) const;

private:
    struct Entry {
        QString name;
        int type = 0;
        quint32 start = 0;
        quint64 size = 0;
    };

    std::optional<QByteArray> Chain(quint32 start, quint64 size, bool mini) const;
    quint32 U32(qsizetype offset) const;

    QByteArray m_bytes;
    bool m_valid = false;
    int m_sectorShift = 9;
    int m_miniShift = 6;
    quint32 m_miniCutoff = 4096;
    QList<quint32> m_fat;
    QList<quint32> m_miniFat;
    QByteArray m_miniStream;
    QList<Entry> m_entries;
};

} // namespace platform::spreadsheet::detail
