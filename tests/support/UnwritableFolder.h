#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <unistd.h>

// Makes a folder refuse new files for the lifetime of the object, even for root (which ignores the mode
// bits, but not the immutable attribute). active() is false when neither works here; tests then skip.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& folder) : m_folder(folder) {
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
        if (::geteuid() == 0)
            m_immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_folder}) == 0;
        QFile probe(QDir(m_folder).filePath(QStringLiteral(".probe")));
        m_active = !probe.open(QIODevice::WriteOnly);
        if (!m_active)
            probe.remove();
    }
    ~UnwritableFolder() {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_folder});
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    bool active() const { return m_active; }

private:
    QString m_folder;
    bool m_immutable = false;
    bool m_active = false;
};
