#include "vault/ConflictCopies.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct Pattern {
    ConflictCopies::Engine engine;
    // What the engine puts between the store's base name and its extension.
    QString infix;
};

// Each engine's mark, as a pattern for the part between base and extension. Syncthing's device part is the
// first seven characters of the device ID (base32, upper case). Nextcloud's newer clients put the user's name
// before the time; Dropbox's user name may hold anything but a slash, and a second copy of one day gets a number.
const Pattern kPatterns[] = {
    {ConflictCopies::Engine::Syncthing, uR"(\.sync-conflict-\d{8}-\d{6}-[A-Z2-7]{7})"_s},
    {ConflictCopies::Engine::Nextcloud, uR"( \(conflicted copy (?:[^/]+ )?\d{4}-\d{2}-\d{2} \d{6}\))"_s},
    {ConflictCopies::Engine::Nextcloud, uR"(_conflict-\d{8}-\d{6})"_s},
    {ConflictCopies::Engine::Dropbox, uR"( \([^/]+['’]s conflicted copy \d{4}-\d{2}-\d{2}(?: \(\d+\))?\))"_s},
};

} // namespace

namespace ConflictCopies {

QString engineName(Engine engine) {
    switch (engine) {
    case Engine::Syncthing:
        return u"Syncthing"_s;
    case Engine::Nextcloud:
        return u"Nextcloud/ownCloud"_s;
    case Engine::Dropbox:
        return u"Dropbox"_s;
    }
    return {};
}

QList<Copy> among(const QString& storeName, const QStringList& folderNames) {
    QList<Copy> copies;
    if (storeName.isEmpty())
        return copies;
    // The engines split the name at its last dot, as their own path functions do.
    const qsizetype dot = storeName.lastIndexOf(u'.');
    const QString base = dot > 0 ? storeName.left(dot) : storeName;
    const QString extension = dot > 0 ? storeName.mid(dot) : QString();
    QList<QRegularExpression> expressions;
    for (const Pattern& pattern : kPatterns)
        expressions.append(QRegularExpression(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(base) + pattern.infix + QRegularExpression::escape(extension))));
    QStringList names = folderNames;
    names.sort();
    for (const QString& name : std::as_const(names)) {
        if (!name.startsWith(base) || !name.endsWith(extension) || name == storeName)
            continue;
        for (qsizetype i = 0; i < expressions.size(); ++i) {
            if (expressions[i].match(name).hasMatch()) {
                copies.append(Copy{name, kPatterns[i].engine});
                break;
            }
        }
    }
    return copies;
}

QList<Copy> beside(const QString& storePath) {
    const QFileInfo store(storePath);
    const QStringList names =
        store.dir().entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return among(store.fileName(), names);
}

} // namespace ConflictCopies
