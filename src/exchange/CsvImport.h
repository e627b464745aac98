#pragma once

#include "exchange/CsvExchange.h"
#include "vault/GuardedBuffer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class EntryTable;

// A CSV file on its way into the table, in memory bounded by the file: its text is parsed twice, once to check
// it and keep its first rows, then, once the columns are mapped, straight into rows a batch of records at a
// time, so that the file's cells are never all held as texts of their own. A large file is parsed in stretches
// on several threads each time. Both steps may run on any thread; the questions between them are the flow's.
class CsvImport {
public:
    static constexpr int PreviewRows = 5;
    // The first few cells that could not be read are named; the rest are counted.
    static constexpr qsizetype NamedUnreadable = 8;

    // Takes the file's bytes (and wipes them), decodes and checks the text.
    explicit CsvImport(QByteArray& fileBytes);
    ~CsvImport(); // wipes the text
    CsvImport(const CsvImport&) = delete;
    CsvImport& operator=(const CsvImport&) = delete;

    // Why the file cannot be read, in the interface's words; empty when it can.
    const QString& error() const { return m_error; }
    // The header row and up to PreviewRows records after it.
    const QList<CsvExchange::Record>& head() const { return m_head; }

    // The file's entries under map, appended to rows in one insertion; the text is wiped afterwards.
    void convert(const CsvExchange::ColumnMap& map, EntryTable& rows);

    // What convert found: the columns whose text some entry has no place for (in the order first met), and
    // the cells holding a character that could not be read (the first NamedUnreadable of unreadableCount).
    const QStringList& unplacedColumns() const { return m_unplaced; }
    const QList<CsvExchange::UnreadableCell>& unreadableCells() const { return m_unreadable; }
    qsizetype unreadableCount() const { return m_unreadableCount; }
    // The records left out as in a recycle bin.
    int recycled() const { return m_recycled; }

private:
    // What the check counted of some records, to reserve the rows' room: the text of each column, and the
    // records with text in it.
    struct Tally {
        qsizetype records = 0;
        std::vector<qsizetype> columnBytes;
        std::vector<qsizetype> columnFilled;
        void add(const std::vector<QByteArrayView>& cells);
        void add(const Tally& other);
    };
    // The most bytes the rows of the records counted take under map (entries of them: the header may be one).
    qsizetype roomFor(const Tally& tally, qsizetype entries, const CsvExchange::ColumnMap& map) const;

    QByteArrayView text() const { return {m_text.data(), m_text.size()}; }

    GuardedBuffer m_text; // the file's text in the code page
    QString m_error;
    bool m_maybeUnreadable = false;
    QList<CsvExchange::Record> m_head;
    std::unique_ptr<CsvExchange::GroupRoots> m_roots; // made at the header, for the layout it names
    Tally m_headerTally;
    std::vector<Tally> m_stretchTallies;      // of each stretch the check read, after the header
    std::vector<CsvExchange::Stretch> m_cuts; // where the check cut the text, when it read it on several threads
    QStringList m_unplaced;
    QList<CsvExchange::UnreadableCell> m_unreadable;
    qsizetype m_unreadableCount = 0;
    int m_recycled = 0;
};
