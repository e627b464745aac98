/*
 * Gives tests control over what surrounds the code under test. Guard objects put a lambda or a
 * value into a process-wide seam, and what the lambda sees lands in the guard's own lists for the
 * test to check afterwards. Write faults come from a sink wrapped round the real one, with a
 * shared flag that tells the test whether the fault was reached. Plain functions handle files,
 * folder snapshots, entries, keys and the event queue.
 */
#include "TestSupport.h"

#include "entries/EntryTable.h"
#include "kit/WindowEffect.h"
#include "vault/RunDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sodium.h>

// The lambda points back to this object and reads answer at each call, so a test may change the
// button between two messages. The override is the last member: it is installed once messages and
// answer exist, and taken out before they go.
MessageRecorder::MessageRecorder()
    : m_presenter(&setMessagePresenter, [this](const MessageRequest& request) {
          messages.append(request);
          return answer;
      }) {}

NoWindowEffects::NoWindowEffects() : m_duration(&setWindowEffectDuration, 0) {}

// Member order matters: the folder exists before its path is handed over, and the former run
// folder is set again before the temporary one is deleted.
TestRunDirectory::TestRunDirectory() : m_folder(&RunDirectory::set, m_dir.path()) {}

DialogAnswer::DialogAnswer(std::optional<QString> path, QString filter)
    : m_presenter(&setFileDialogPresenter, [this, path, filter](const FileDialogRequest& request) {
          requests.append(request);
          return path ? std::optional<FileChoice>(FileChoice(*path, filter)) : std::nullopt;
      }) {}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QMap<QString, QByteArray> folderSnapshot(const QString& folder) {
    QMap<QString, QByteArray> all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The link test comes first because isDir and readAll look through links: a link to a
        // folder would pass for a folder, one to a file for its bytes.
        all.insert(QDir(folder).relativeFilePath(path), info.isSymLink() ? "<link>" + info.symLinkTarget().toUtf8()
                                                        : info.isDir()   ? QByteArray("<folder>")
                                                                         : readAll(path));
    }
    return all;
}

namespace {

// Passes writes on until the budget in m_left is spent. With atByte 10 and two chunks of 6 bytes,
// the first leaves 4; of the second, 4 bytes are written and the fault is returned. A file of
// exactly 10 bytes goes through and commits. A negative budget lets writes pass and fails the
// commit.
class FailingSink : public AtomicFile::Sink {
public:
    FailingSink(std::unique_ptr<AtomicFile::Sink> real, qint64 atByte, std::shared_ptr<bool> triggered)
        : m_real(std::move(real)), m_left(atByte), m_triggered(std::move(triggered)) {}
    StoreStatus write(QByteArrayView chunk) override {
        if (m_left >= 0 && chunk.size() > m_left) {
            // The bytes before the fault reach the file, as they would on a disk that fills up.
            if (m_left > 0)
                (void)m_real->write(chunk.first(m_left));
            *m_triggered = true;
            return StoreStatus(StoreError::Io, QStringLiteral("injected: no space left"));
        }
        if (m_left >= 0)
            m_left -= chunk.size();
        return m_real->write(chunk);
    }
    StoreStatus commit() override {
        if (m_left < 0) {
            *m_triggered = true;
            return StoreStatus(StoreError::Io, QStringLiteral("injected: commit refused"));
        }
        return m_real->commit();
    }

private:
    std::unique_ptr<AtomicFile::Sink> m_real;
    qint64 m_left;
    std::shared_ptr<bool> m_triggered;
};

} // namespace

FailingWrites::FailingWrites(const QString& target, qint64 atByte)
    : m_override([target = QFileInfo(target).absoluteFilePath(), atByte, flag = m_triggered](
                     const QString& path, std::unique_ptr<AtomicFile::Sink> real) -> std::unique_ptr<AtomicFile::Sink> {
          // The file itself, or a temporary one built beside it under its name.
          const QString written = QFileInfo(path).absoluteFilePath();
          // The dot keeps longer names out: for data.edb, data.edb.tmp is caught and data.edb2 is
          // not.
          if (written != target && !written.startsWith(target + u'.'))
              return real;
          return std::make_unique<FailingSink>(std::move(real), atByte, flag);
      }) {}

// QCOMPARE frees the text with delete[], which matches the new[] inside qstrdup.
char* toString(const StoreStatus& status) {
    const QByteArray text = QByteArray(storeErrorName(status.error())) +
                            (status.detail().isEmpty() ? QByteArray() : ": " + status.detail().toUtf8());
    return qstrdup(text.constData());
}

char* toString(StoreError error) {
    return qstrdup(storeErrorName(error));
}

void settle() {
    // processEvents can leave deferred deletions waiting, so they are sent explicitly; the later
    // rounds pick up what an earlier one posted.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

SecretBytes randomKey() {
    SecretBytes key(32);
    randombytes_buf(key.data(), key.size());
    return key;
}

Entry entryFrom(const QList<QByteArray>& cells) {
    Entry entry;
    for (qsizetype i = 0; i < cells.size() && i < qsizetype(entry.size()); ++i)
        entry[Fields::at(std::size_t(i))] = cells[i];
    return entry;
}

Entry withoutRowId(Entry entry) {
    entry[Field::RowId].clear();
    return entry;
}

EntryList withoutRowIds(EntryList entries) {
    for (Entry& entry : entries)
        entry[Field::RowId].clear();
    return entries;
}

QList<int> selectedRows(const EntryTable& table) {
    QList<int> rows;
    for (int r = 1; r <= table.rowCount(); ++r)
        if (table.isRowSelected(r))
            rows.append(r);
    return rows;
}

SecretBytes randomEntryKey() {
    SecretBytes key(32);
    randombytes_buf(key.data(), key.size());
    return key;
}
