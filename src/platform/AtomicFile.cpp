#include "platform/AtomicFile.h"

#include <QSaveFile>

bool writeFileAtomically(const QString& path, QByteArrayView bytes, QString* error,
                         QFileDevice::Permissions permissions) {
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && permissions)
        ok = file.setPermissions(permissions);
    if (ok && !bytes.isEmpty())
        ok = file.write(bytes.data(), bytes.size()) == bytes.size();
    // A short write stays in Qt's buffer until commit, whose own flush failure is not reported: flush here, so
    // that a full disk can never rename a cut-short file over the old one.
    if (ok)
        ok = file.flush() && file.error() == QFileDevice::NoError;
    if (ok)
        ok = file.commit();
    else
        file.cancelWriting();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
