#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace {

constexpr int kAskTimeoutMs = 3000;

// The same folder, however it is spelt, gives the same name; the user's own so that two users' programs in
// one shared folder do not meet.
QString serverName(const QString& runFolder) {
    const QString canonical = QFileInfo(runFolder).canonicalFilePath();
    const QByteArray folder = (canonical.isEmpty() ? QDir::cleanPath(runFolder) : canonical).toUtf8();
    return QStringLiteral("velkaro-") +
           QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace

SingleInstance::SingleInstance(const QString& runFolder)
    : m_name(serverName(runFolder)), m_lock(QDir(runFolder).filePath(QStringLiteral(".instance.lock")), 0) {
    // A folder where no lock file can be made (read-only) is no reason to refuse the start.
    m_first = m_lock.status().error() != StoreError::AlreadyOpen;
    if (!m_first)
        return;
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the lock's holder listens, so a name left by a killed first program is safe to take over.
    QLocalServer::removeServer(m_name);
    m_server->listen(m_name);
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            emit comeForwardRequested();
        }
    });
}

bool SingleInstance::askFirstToComeForward() {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kAskTimeoutMs))
        return false;
    if (socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(kAskTimeoutMs);
    return true;
}
