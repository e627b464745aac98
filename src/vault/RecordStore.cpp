#include "vault/RecordStore.h"

#include "vault/AtomicFile.h"
#include "vault/DiskState.h"
#include "vault/PlainFile.h"
#include "vault/Sodium.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

using namespace StoreCodec;

namespace {

QString resolvePath(const QString& path) {
    QString full = QDir::current().absoluteFilePath(path);
    if (QFileInfo(full).suffix().isEmpty())
        full += QStringLiteral(".edb");
    return QDir::cleanPath(full);
}

// The name a store is known by in the process-wide open set: the same file reached by another spelling
// (a linked folder on the way, "..") gets the same name. Only that: a store is read and written by its own
// path, and a link at its name is refused.
QString identityOf(const QString& resolved) {
    // Only the folder is made canonical, so a file that does not exist yet still gets a name. A
    // missing folder gives an empty canonical path, and the resolved path serves instead.
    const QFileInfo info(resolved);
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return folder.isEmpty() ? resolved : folder + u'/' + info.fileName();
}

// Names of the stores open in this process, shared by all RecordStore objects; mutex must be held
// whenever paths is touched.
struct OpenSet {
    std::mutex mutex;
    QSet<QString> paths;
};

OpenSet& openSet() {
    static OpenSet set;
    return set;
}

// An early answer only, since another thread may claim the name once the lock is gone. It can
// spare a slow key derivation; claim decides.
bool isOpenAnywhere(const QString& identity) {
    OpenSet& set = openSet();
    std::lock_guard lock(set.mutex);
    return set.paths.contains(identity);
}

// Test and insertion happen under one lock, so of two threads opening the same file just one gets
// true. A successful claim is paired with a release in drop or in the destructor.
bool claim(const QString& identity) {
    OpenSet& set = openSet();
    std::lock_guard lock(set.mutex);
    if (set.paths.contains(identity))
        return false;
    set.paths.insert(identity);
    return true;
}

void release(const QString& identity) {
    OpenSet& set = openSet();
    std::lock_guard lock(set.mutex);
    set.paths.remove(identity);
}

const StoreStatus kNoCurrentStore{StoreError::NoCurrentStore};

StoreStatus invalid(const char* why) {
    return StoreStatus(StoreError::InvalidArgument, QString::fromLatin1(why));
}

// The start of a file (or all of it) read into one buffer, which a body is then opened in.
struct FileBytes {
    std::unique_ptr<char[]> bytes;
    qsizetype size = 0;
    qint64 fileSize = 0; // of the whole file
};

// Reads the start of a file (or all of it) into the memory that place(size) gives; fileSize is the whole
// file's.
template <typename Place>
StoreStatus readPrefixInto(const QString& resolved, qint64 limit, qint64& fileSize, Place place) {
    QFile file;
    if (StoreStatus opened = PlainFile::openForReading(resolved, file); !opened)
        return opened;
    fileSize = file.size();
    // Checked before place is called, so a huge file is refused before memory is reserved for it.
    if (fileSize < kLegacyHeaderBytes + kTagBytes || fileSize > kMaxHeaderBytes + kMaxBodyBytes + kTagBytes)
        return StoreStatus(StoreError::WrongPasswordOrDamaged, QStringLiteral("not the size of a store"));
    const qint64 wanted = std::min(fileSize, limit);
    if (file.read(place(qsizetype(wanted)), wanted) != wanted)
        return StoreStatus(StoreError::Io, file.errorString());
    return {};
}

StoreStatus readPrefix(const QString& resolved, qint64 limit, FileBytes& out) {
    return readPrefixInto(resolved, limit, out.fileSize, [&out](qsizetype size) {
        out.bytes = std::make_unique_for_overwrite<char[]>(std::size_t(size));
        out.size = size;
        return out.bytes.get();
    });
}

StoreStatus decodeInto(QByteArrayView bytes, Header& header) {
    const auto decoded = decodeHeader(bytes);
    if (!decoded)
        return StoreStatus(StoreError::WrongPasswordOrDamaged, QStringLiteral("no store header"));
    header = *decoded;
    return {};
}

// The file read up to limit, with its header decoded; a file without one counts as damaged.
StoreStatus readWithHeader(const QString& resolved, qint64 limit, FileBytes& file, Header& header) {
    if (StoreStatus read = readPrefix(resolved, limit, file); !read)
        return read;
    return decodeInto(QByteArrayView(file.bytes.get(), file.size), header);
}

// The whole file read straight into guarded memory, with its header decoded: the texts open and stay where
// they are read, and a reader may keep them there.
StoreStatus readWhole(const QString& resolved, GuardedBuffer& file, Header& header) {
    qint64 fileSize = 0;
    if (StoreStatus read = readPrefixInto(resolved, kMaxHeaderBytes + kMaxBodyBytes + kTagBytes, fileSize,
                                          [&file](qsizetype size) {
                                              file.reserve(size);
                                              return file.extend(size);
                                          });
        !read)
        return read;
    return decodeInto(QByteArrayView(file.data(), file.size()), header);
}

// Seals a file into guarded memory with seal (false: too large) and writes it to target (atomically), with
// alongside, if any, handed its bytes on a thread of its own meanwhile and done before this returns.
template <typename Seal>
StoreStatus writeSealed(const QString& target, const AtomicFile::RenameGuard& guard,
                        const std::function<void(QByteArrayView file)>& alongside, Seal seal) {
    GuardedBuffer file;
    if (!seal(file))
        return StoreStatus(StoreError::Io, QStringLiteral("the store is too large"));
    std::thread beside;
    if (alongside) {
        try {
            beside = std::thread([&alongside, &file] { alongside(QByteArrayView(file.data(), file.size())); });
        } catch (const std::system_error&) {
            // No thread to be had: it runs after the write instead.
        }
    }
    const StoreStatus result = AtomicFile::write(target, QByteArrayView(file.data(), file.size()), guard);
    if (beside.joinable())
        beside.join();
    else if (alongside)
        alongside(QByteArrayView(file.data(), file.size()));
    // Only sealed bytes are left in the block.
    file.clearSealed();
    return result;
}

// The header a write of the store whose file lies at path seals: it names the file the write replaces (or none),
// so that two copies that went apart can find the state they both came from.
Header replacing(const Header& header, const QString& path) {
    Header out = header;
    const QByteArray there = DiskState::of(path).digest();
    std::memset(out.replaced, 0, sizeof out.replaced);
    if (there.size() == kReplacedBytes)
        std::memcpy(out.replaced, there.constData(), sizeof out.replaced);
    return out;
}

// One open store: its definitions and records in memory, and the key that seals it.
struct Store {
    QString path;     // where it is written back
    QString identity; // its name in the open set
    Body body;
    Header header; // cost, salt and epoch; the nonce is fresh at every seal
    SecretBytes key;
    qsizetype current = 0; // 0-based; == recordCount() when past the last record
    bool changed = false;

    bool hasCurrentRecord() const { return current < body.recordCount(); }

    StoreStatus write(const QString& target, const AtomicFile::RenameGuard& guard = {}) const {
        // A copy written elsewhere (a re-sealed store waiting to take this one's place) names this one's file.
        const Header sealed = replacing(header, path);
        return writeSealed(target, guard, {}, [&](GuardedBuffer& file) { return seal(body, sealed, key, file); });
    }
};

} // namespace

struct RecordStore::Impl {
    std::vector<std::unique_ptr<Store>> stores;
    // Points into stores and owns nothing; the unique_ptr elements keep the address steady when
    // the vector grows.
    Store* current = nullptr;

    Store* find(const QString& resolved) const {
        const QString identity = identityOf(resolved);
        for (const auto& s : stores)
            if (s->path == resolved || s->identity == identity)
                return s.get();
        return nullptr;
    }
    // Takes over a fully built store. When the name is already claimed the store is destroyed and
    // the set is left alone, because the entry belongs to whoever claimed it.
    StoreStatus adopt(std::unique_ptr<Store> store, const QString& resolved, const QString& identity) {
        store->path = resolved;
        store->identity = identity;
        if (!claim(identity))
            return StoreStatus(StoreError::AlreadyOpen);
        current = store.get();
        stores.push_back(std::move(store));
        return {};
    }
    // Destroys the store, so the caller's pointer is dead once this returns. The name is released
    // first because it is read from the store. No other open store becomes current in its place.
    void drop(Store* store) {
        release(store->identity);
        if (current == store)
            current = nullptr;
        std::erase_if(stores, [store](const auto& s) { return s.get() == store; });
    }
};

RecordStore::RecordStore() : d(std::make_unique<Impl>()) {
    if (!sodiumReady())
        std::abort();
}

// Gives the names back without writing, so changes not saved by a close are lost.
// createWithPassword relies on this when a step fails half way.
RecordStore::~RecordStore() {
    for (const auto& s : d->stores)
        release(s->identity);
}

StoreStatus RecordStore::createStore(const QString& path, const QList<FieldDefinition>& definitions) {
    if (path.isEmpty())
        return invalid("no path");
    QList<FieldDefinition> fields;
    // The list ends at the first unnamed field and the rest is ignored: a, an empty name, then b
    // makes a store with the one field a.
    for (const FieldDefinition& f : definitions) {
        if (f.name.isEmpty())
            break;
        fields.append(f);
    }
    if (!validDefinitions(fields))
        return invalid("bad field definitions");
    const QString resolved = resolvePath(path);
    if (isOpenAnywhere(identityOf(resolved)))
        return StoreStatus(StoreError::AlreadyOpen);

    // A store without a password is sealed under the empty one, so every store file has the same form.
    Store store;
    store.body.fields = fields;
    store.header.cost = KdfCost::minimal();
    randombytes_buf(store.header.salt, sizeof store.header.salt);
    if (StoreStatus derived = deriveKey(SecretBytes(), store.header, store.key); !derived)
        return derived;
    return store.write(resolved);
}

// Builds the store under a temporary name and renames it at the end, so path never shows a
// half-made store or one still under the empty password. Each step runs only if the one before
// succeeded, and the first failure is kept.
StoreStatus RecordStore::createWithPassword(const QString& path, const QList<FieldDefinition>& definitions,
                                            const SecretBytes& password, KdfCost cost) {
    const QString resolved = resolvePath(path);
    // A name that the next start's clean-up removes, should this process be killed before the rename.
    const QString building = resolved + QStringLiteral(".new") + AtomicFile::temporarySuffix();
    QFile::remove(building);
    StoreStatus built;
    {
        // Its scope ends before the rename, so by then the temporary name has left the open set,
        // whether or not the steps succeeded.
        RecordStore store;
        built = store.createStore(building, definitions);
        if (built)
            built = store.openStore(building, SecretBytes());
        if (built)
            built = store.setStorePassword(password, cost);
        if (built)
            built = store.closeStore(building);
    }
    // QFile::rename never replaces an existing file, but it takes a link that leads nowhere for none.
    if (built) {
        // Only NotAFile stops here. Missing is the normal case, and a file or folder already there
        // makes the rename fail.
        if (StoreStatus there = PlainFile::check(resolved); there.error() == StoreError::NotAFile)
            built = there;
        else if (!QFile::rename(building, resolved))
            built = StoreStatus(StoreError::Io, QStringLiteral("the file exists, or cannot be moved into place"));
    }
    if (!built)
        QFile::remove(building);
    return built;
}

// Needs no password and does not ask the open set, so for a store that is open it gives the header
// on disk, without unsaved changes.
StoreStatus RecordStore::readHeader(const QString& path, Header& header) {
    FileBytes file;
    return readWithHeader(resolvePath(path), kMaxHeaderBytes, file, header);
}

namespace {

StoreStatus readHeaderAndSize(const QString& resolved, Header& header, qint64& fileSize) {
    FileBytes file;
    const StoreStatus read = readWithHeader(resolved, kMaxHeaderBytes, file, header);
    fileSize = file.fileSize;
    return read;
}

} // namespace

// The file is read, the key derived and the body opened before adopt is called, so a wrong
// password or a damaged file leaves the current store as it was.
StoreStatus RecordStore::openStore(const QString& path, const SecretBytes& password) {
    if (path.isEmpty())
        return invalid("no path");
    const QString resolved = resolvePath(path);
    const QString identity = identityOf(resolved);
    if (isOpenAnywhere(identity))
        return StoreStatus(StoreError::AlreadyOpen);

    FileBytes file;
    auto store = std::make_unique<Store>();
    if (StoreStatus read = readWithHeader(resolved, kMaxHeaderBytes + kMaxBodyBytes + kTagBytes, file, store->header);
        !read)
        return read;
    if (StoreStatus derived = deriveKey(password, store->header, store->key); !derived)
        return derived;
    if (StoreStatus opened = StoreCodec::open(std::move(file.bytes), file.size, store->header, store->key, store->body);
        !opened)
        return opened;
    return d->adopt(std::move(store), resolved, identity);
}

StoreStatus RecordStore::readRecords(const QString& path, const SecretBytes& password,
                                     const StoreCodec::RecordReader& reader) {
    if (path.isEmpty())
        return invalid("no path");
    const QString resolved = resolvePath(path);
    if (isOpenAnywhere(identityOf(resolved)))
        return StoreStatus(StoreError::AlreadyOpen);
    GuardedBuffer file;
    Header header;
    if (StoreStatus read = readWhole(resolved, file, header); !read)
        return read;
    SecretBytes key;
    if (StoreStatus derived = deriveKey(password, header, key); !derived)
        return derived;
    return StoreCodec::read(file, header, key, reader);
}

StoreStatus RecordStore::openForRewrite(const QString& path, const SecretBytes& password,
                                        const QList<FieldDefinition>& definitions) {
    if (path.isEmpty())
        return invalid("no path");
    if (!validDefinitions(definitions))
        return invalid("bad field definitions");
    const QString resolved = resolvePath(path);
    const QString identity = identityOf(resolved);
    if (isOpenAnywhere(identity))
        return StoreStatus(StoreError::AlreadyOpen);
    auto store = std::make_unique<Store>();
    qint64 fileSize = 0;
    if (StoreStatus read = readHeaderAndSize(resolved, store->header, fileSize); !read)
        return read;
    if (store->header.version == 1) {
        // An old file has no key check: only opening it tells whether the password is its own.
        if (StoreStatus opened = openStore(resolved, password); !opened)
            return opened;
        d->current->body.clearRecords();
        d->current->body.fields = definitions;
        d->current->changed = true;
        return {};
    }
    if (quint64(fileSize - store->header.size()) != store->header.sealedBytes)
        return StoreStatus(StoreError::WrongPasswordOrDamaged, QStringLiteral("the file is cut short or too long"));
    if (StoreStatus derived = deriveKey(password, store->header, store->key); !derived)
        return derived;
    if (!keyMatches(store->header, store->key))
        return StoreStatus(StoreError::WrongPasswordOrDamaged, QStringLiteral("another key"));
    store->body.fields = definitions;
    store->changed = true;
    return d->adopt(std::move(store), resolved, identity);
}

// Takes effect in the file at the next write. The new header and key are prepared as copies, so a
// failed derivation leaves the old pair in use. The two must change together, because the key is
// derived with the salt and cost in the header.
StoreStatus RecordStore::setStorePassword(const SecretBytes& password, KdfCost cost) {
    Store* s = d->current;
    if (!s)
        return kNoCurrentStore;
    if (!cost.acceptable())
        return invalid("cost out of bounds");
    Header header = s->header;
    header.cost = cost;
    randombytes_buf(header.salt, sizeof header.salt);
    SecretBytes key;
    if (StoreStatus derived = deriveKey(password, header, key); !derived)
        return derived;
    s->key = std::move(key);
    s->header = header;
    s->changed = true;
    return {};
}

StoreStatus RecordStore::setKeyEpoch(quint64 epoch) {
    Store* s = d->current;
    if (!s)
        return kNoCurrentStore;
    s->header.keyEpoch = epoch;
    s->changed = true;
    return {};
}

quint64 RecordStore::keyEpoch() const {
    return d->current ? d->current->header.keyEpoch : 0;
}

int RecordStore::recordCount() const {
    return d->current ? int(d->current->body.recordCount()) : 0;
}

// Fields count from 1 here and from 0 in the body, so number 1 reads cell 0. An empty result can
// mean an empty text, a bad number, no store or a position past the last record.
QByteArray RecordStore::readField(int number) const {
    const Store* s = d->current;
    if (!s || number < 1 || number > s->body.fieldCount() || !s->hasCurrentRecord())
        return {};
    return s->body.text(s->body.cell(s->current, number - 1)).toByteArray();
}

QByteArray RecordStore::readField(QByteArrayView name) const {
    const Store* s = d->current;
    if (!s)
        return {};
    const int index = s->body.fieldIndex(name);
    return index < 0 ? QByteArray() : readField(index + 1);
}

StoreStatus RecordStore::writeField(QByteArrayView name, QByteArrayView text) {
    Store* s = d->current;
    if (!s)
        return kNoCurrentStore;
    const int index = s->body.fieldIndex(name);
    if (index < 0 || !s->hasCurrentRecord())
        return invalid("no such field or record");
    if (!s->body.setText(s->current, index, text))
        return invalid("the store is full");
    s->changed = true;
    return {};
}

StoreStatus RecordStore::appendBlankRecord() {
    return appendRecord({});
}

// Goes one past the last record at most: with 2 records the position runs 0, 1, 2, and a third
// call is refused.
StoreStatus RecordStore::skip() {
    Store* s = d->current;
    if (!s)
        return kNoCurrentStore;
    if (!s->hasCurrentRecord())
        return invalid("past the last record");
    ++s->current;
    return {};
}

// Only marks the records; purgeDeleted is what removes them. changed is set just when a flag
// really flips, so a repeated call does not by itself cause a write.
StoreStatus RecordStore::deleteAllRecords() {
    Store* s = d->current;
    if (!s)
        return kNoCurrentStore;
    for (quint8& flag : s->body.flags) {
        if (!(flag & kDeletedFlag)) {
            flag |= kDeletedFlag;
            s->changed = true;
        }
    }
    return {};
}

StoreStatus RecordStore::purgeDeleted() {
    Store* s = d->current;
    if (!s)
        return kNoCurrentStore;
    if (s->body.purgeDeleted())
        s->changed = true;
    // Removal can shift the records, so an old position might name another one. The position
    // returns to the start even when nothing was removed.
    s->current = 0;
    return {};
}

StoreStatus RecordStore::closeStore(const QString& path) {
    return closeStore(path, AtomicFile::RenameGuard());
}

// An empty path means the current store; otherwise any store this object has open can be named,
// and closing one that is not current leaves the current one in place. An unchanged store is
// dropped without a write, and guard is then not used.
StoreStatus RecordStore::closeStore(const QString& path, const AtomicFile::RenameGuard& guard) {
    Store* s = path.isEmpty() ? d->current : d->find(resolvePath(path));
    if (!s)
        return path.isEmpty() ? kNoCurrentStore : invalid("not open");
    // Written by its own path: the writer refuses a link there, so the write never lands in another folder.
    const StoreStatus result = s->changed ? s->write(s->path, guard) : StoreStatus();
    // Closed even when the write failed: callers do not retry, and a store left open would refuse every
    // later open of its file.
    d->drop(s);
    return result;
}

StoreStatus RecordStore::closeStoreWith(const StoreCodec::RecordSource& source, const AtomicFile::RenameGuard& guard,
                                        const std::function<void(QByteArrayView file)>& alongside) {
    Store* s = d->current;
    if (!s)
        return kNoCurrentStore;
    // Written by its own path, as closeStore writes.
    const Header sealed = replacing(s->header, s->path);
    const StoreStatus result = writeSealed(s->path, guard, alongside, [s, &source, &sealed](GuardedBuffer& file) {
        return sealRecords(s->body.fields, source, sealed, s->key, file);
    });
    d->drop(s);
    return result;
}

// Writes the store to target, changed or not, and closes it. The file it was opened from stays as
// it was unless target names it, so unsaved edits end up in target alone.
StoreStatus RecordStore::closeStoreTo(const QString& target) {
    Store* s = d->current;
    if (!s)
        return kNoCurrentStore;
    const StoreStatus result = s->write(resolvePath(target));
    d->drop(s);
    return result;
}

QList<FieldDefinition> RecordStore::fields() const {
    return d->current ? d->current->body.fields : QList<FieldDefinition>();
}

QList<QByteArray> RecordStore::record(int number) const {
    const Store* s = d->current;
    if (!s || number < 1 || number > s->body.recordCount())
        return {};
    QList<QByteArray> values;
    values.reserve(s->body.fieldCount());
    for (qsizetype f = 0; f < s->body.fieldCount(); ++f)
        values.append(s->body.text(s->body.cell(number - 1, f)).toByteArray());
    return values;
}

StoreStatus RecordStore::readRecord(int number, QByteArray* values, qsizetype count) const {
    const Store* s = d->current;
    if (!s)
        return kNoCurrentStore;
    if (number < 1 || number > s->body.recordCount())
        return invalid("no such record");
    // Fills the smaller of the two counts: with 3 fields and a count of 5, values[3] and values[4]
    // keep what they had.
    for (qsizetype f = 0; f < s->body.fieldCount() && f < count; ++f)
        values[f] = s->body.text(s->body.cell(number - 1, f)).toByteArray();
    return {};
}

StoreStatus RecordStore::reserveRecords(qsizetype records, qsizetype textBytes) {
    Store* s = d->current;
    if (!s)
        return kNoCurrentStore;
    s->body.reserve(records, textBytes);
    return {};
}

StoreStatus RecordStore::appendRecord(const QList<QByteArray>& values) {
    std::vector<QByteArrayView> views(values.begin(), values.end());
    return appendRecord(views.data(), qsizetype(views.size()));
}

StoreStatus RecordStore::appendRecord(const QByteArrayView* values, qsizetype count) {
    Store* s = d->current;
    if (!s)
        return kNoCurrentStore;
    // Fewer values than fields are allowed, down to none, which is how appendBlankRecord works.
    if (count > s->body.fieldCount())
        return invalid("more values than fields");
    if (!s->body.appendRecord(values, count))
        return invalid("the store is full");
    // The new record becomes the current one, ready for writeField: after a fourth is added the
    // position is 3.
    s->current = s->body.recordCount() - 1;
    s->changed = true;
    return {};
}
