#pragma once

#include "vault/FileLock.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>

// One program per run folder: the first start holds a lock file in the folder and listens for later ones;
// a later start finds the lock taken, asks the first to come forward, and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& runFolder);

    // True for the first program in the folder.
    bool isFirst() const { return m_first; }
    // From a later program: asks the first one to show its windows; false when it could not be reached.
    bool askFirstToComeForward();

signals:
    // In the first program: a later start asked for its windows.
    void comeForwardRequested();

private:
    QString m_name;
    FileLock m_lock;
    bool m_first = false;
    std::unique_ptr<QLocalServer> m_server;
};
