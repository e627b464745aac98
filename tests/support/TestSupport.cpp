#include "TestSupport.h"

#include "platform/RunDirectory.h"
#include "platform/WindowEffect.h"
#include "table/EntryTable.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTest>

MessageRecorder::MessageRecorder()
    : m_presenter(&setMessagePresenter, [this](const MessageRequest& request) {
          messages.append(request);
          return answer;
      }) {}

NoWindowEffects::NoWindowEffects() : m_duration(&setWindowEffectDuration, 0) {}

TestRunDirectory::TestRunDirectory() : m_folder(&RunDirectory::set, m_dir.path()) {}

DialogAnswer::DialogAnswer(std::optional<QString> path)
    : m_presenter(&setFileDialogPresenter, [this, path](const FileDialogRequest& request) {
          requests.append(request);
          return path;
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

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

Entry entryFrom(const QList<QByteArray>& cells) {
    Entry entry;
    for (qsizetype i = 0; i < cells.size() && i < qsizetype(entry.size()); ++i)
        entry[size_t(i)] = cells[i];
    return entry;
}

QList<int> selectedRows(const EntryTable& table) {
    QList<int> rows;
    for (int r = 1; r <= table.rowCount(); ++r)
        if (table.isRowSelected(r))
            rows.append(r);
    return rows;
}
