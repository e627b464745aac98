// velkaro-bench: the program's own account, store, table, search and exchange code driven from the command
// line, so that whole runs over large tables can be timed and measured as processes.

#include "accounts/AccountStore.h"
#include "accounts/PasswordRules.h"
#include "entries/EntryTable.h"
#include "entries/FieldWidths.h"
#include "exchange/CsvExchange.h"
#include "exchange/CsvImport.h"
#include "exchange/KeepassXml.h"
#include "exchange/TextExchange.h"
#include "notebook/EntryStore.h"
#include "notebook/NotebookStore.h"
#include "notebook/TableSearch.h"
#include "session/EntryStoreFile.h"
#include "session/Session.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/RunDirectory.h"
#include "vault/SecretBytes.h"
#include "vault/StoreHeader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <string>

namespace {

const char usage[] =
    "usage: velkaro-bench [--account NAME] [--password TEXT | --password-stdin] [--no-login-cost]\n"
    "                     [--force] COMMAND ...\n"
    "  make-store DIR N     register the account in DIR and save N generated entries\n"
    "  search DIR KEYWORD   read the entries as the read button does; print the number of matches\n"
    "  export DIR FILE      read the entries and write the \"--\" text file; print the rows\n"
    "  import DIR FILE      import FILE (CSV or KeePass 2 XML by its extension, an unknown CSV\n"
    "                       layout by the columns the mapping window starts from) into an\n"
    "                       empty table and save it; print the rows\n"
    "  make-exchange-files N TEXT CSV   write N generated entries as a \"--\" text file and a CSV file\n"
    "  import-table FILE    import FILE (CSV or KeePass 2 XML by its extension) into an empty\n"
    "                       table as the import button does, without saving; print the rows\n"
    "  limit-search DIR KEYWORD  the least a search can do: read the store file, open its seal\n"
    "                       once and scan the plain body once for KEYWORD; print the hits\n"
    "  limit-export DIR FILE     as limit-search for \"--\", then write as many bytes as the plain\n"
    "                       body holds to FILE as export writes; print the bytes\n"
    "  --no-login-cost: register and log in at the least key cost (give it to every command on\n"
    "  such a store), so that the figures leave the login out\n";

// Account and password are held as codepage bytes, the form the stores compare. The command itself
// is arguments[0], so a handler's size check counts it: "make-store DIR N" must give 3.
struct Options {
    QByteArray account = QByteArrayLiteral("bench");
    QByteArray password = QByteArrayLiteral("benchpass1");
    QStringList arguments;
    bool force = false;
};

// Never returns, so callers go on with the checked value without an else branch. std::exit does
// not unwind the callers' frames: destructors of their locals do not run.
[[noreturn]] void fail(const QString& message) {
    std::cerr << "velkaro-bench: " << message.toStdString() << '\n';
    std::exit(1);
}

QString storeErrorText(const StoreStatus& status) {
    return QString::fromLatin1(storeErrorName(status.error())) + QStringLiteral(": ") + status.detail();
}

// Options may stand before, between or after the free arguments, since whatever does not begin
// with "--" is simply collected. An option that needs a value but comes last fails its i + 1 test
// and falls through to the unknown-option message. For the same reason a keyword or file name
// beginning with "--" cannot be given.
Options parseOptions(const QStringList& args) {
    Options options;
    bool passwordFromStdin = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--account" && i + 1 < args.size())
            options.account = Codepage::fromUnicode(args[++i]);
        else if (a == u"--password" && i + 1 < args.size())
            options.password = Codepage::fromUnicode(args[++i]);
        else if (a == u"--password-stdin")
            passwordFromStdin = true;
        else if (a == u"--force")
            options.force = true;
        else if (a == u"--no-login-cost")
            KdfCost::setDefault(KdfCost::minimal());
        else if (a.startsWith(u"--"))
            fail(QStringLiteral("unknown option %1\n%2").arg(a, QString::fromUtf8(usage)));
        else
            options.arguments.append(a);
    }
    // Read after the loop, so a password from standard input wins over --password in whichever
    // order the two are given.
    if (passwordFromStdin) {
        std::string line;
        if (!std::getline(std::cin, line))
            fail(QStringLiteral("no password on standard input"));
        // Decoded from the locale's encoding and then recoded, so the typed password ends in the
        // same codepage bytes as one given with --password.
        options.password = Codepage::fromUnicode(QString::fromLocal8Bit(line.data(), qsizetype(line.size())));
    }
    return options;
}

void useRunFolder(const QString& folder, bool create) {
    // mkpath also succeeds when the folder is already there, so make-store can add an account to
    // an existing folder; registerAccount refuses names that are taken.
    if (create && !QDir().mkpath(folder))
        fail(QStringLiteral("cannot create the folder %1").arg(folder));
    if (!QFileInfo(folder).isDir())
        fail(QStringLiteral("no such folder %1").arg(folder));
    // Made absolute, so the paths built from it do not depend on the working directory.
    RunDirectory::set(QFileInfo(folder).absoluteFilePath());
}

// The registration as the registration window does it, without the window.
SecretBytes registerAccount(const Options& options) {
    const PasswordRules::Verdict verdict =
        PasswordRules::checkRegistration(options.account, options.password, options.password);
    if (verdict != PasswordRules::Verdict::Accepted)
        fail(PasswordRules::message(verdict));
    if (AccountStore::ensureAccountStore() == AccountStore::Ensured::CouldNotCreate)
        fail(QStringLiteral("cannot create the account store %1").arg(AccountStore::path()));
    if (AccountStore::accountExists(options.account))
        fail(QStringLiteral("the account exists already"));
    if (AccountStore::entryStoreNameTaken(EntryStoreFile::path(options.account)))
        fail(QStringLiteral("an entry store of that name exists already"));
    SecretBytes entryKey;
    if (const StoreStatus added = AccountStore::addAccount(options.account, SecretBytes(options.password), &entryKey);
        !added)
        fail(QStringLiteral("the account could not be stored: ") + storeErrorText(added));
    if (const StoreStatus created = EntryStore::createEntryStore(options.account, entryKey); !created)
        fail(QStringLiteral("the entry store could not be created: ") + storeErrorText(created));
    return entryKey;
}

SecretBytes login(const Options& options) {
    std::optional<SecretBytes> key;
    const StoreStatus read = AccountStore::matchCredentials(options.account, SecretBytes(options.password),
                                                            [&key](const SecretBytes& entryKey) { key = entryKey; });
    // The machine's refusal is not a wrong password, and the message says so.
    if (read == StoreError::NoMemory)
        fail(QStringLiteral("cannot log in: the key derivation could not get the %1 of memory it needs (the "
                            "password was not checked)")
                 .arg(read.detail()));
    if (read == StoreError::NoThread)
        fail(QStringLiteral(
            "cannot log in: the key derivation could not start its threads (the password was not checked)"));
    if (!read)
        fail(storeErrorText(read));
    if (!key)
        fail(QStringLiteral("wrong account or password"));
    return *key;
}

Session sessionOf(const Options& options, SecretBytes entryKey) {
    Session session;
    session.currentAccount = options.account;
    session.entryKey = std::move(entryKey);
    return session;
}

// The read button's read of every stored entry as a new row; hidden as the main window starts. A command that
// only reads and never saves needs nothing the store's protocol keeps for a later save (the merge base, the
// file's state, the saved fingerprint), so it reads straight into the table.
void readTable(const Session& session, EntryTable& table, bool hidden) {
    table.setPasswordsHidden(hidden);
    if (const StoreStatus read = EntryStore::loadIntoTable(session.currentAccount, session.entryKey, table); !read)
        fail(storeErrorText(read));
}

// The save button's write, without its questions. Nothing follows it in the same run, so it keeps nothing for a
// later merge (the merge base alone is some 48 MB at a million rows).
void saveTable(const Session& session, const EntryTable& table) {
    if (const StoreStatus saved = EntryStore::saveTable(session.currentAccount, session.entryKey, table); !saved)
        fail(storeErrorText(saved));
}

// Takes one draw per digit, so changing a count shifts the random values of everything generated
// after it. Leading zeros are possible.
QByteArray digits(std::mt19937& random, int count) {
    QByteArray text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text.append(char('0' + random() % 10));
    return text;
}

EntryList generatedEntries(int count) {
    static const char16_t* const chinese[] = {u"游戏", u"邮箱", u"银行", u"社交", u"购物", u"工作", u"学习", u"论坛"};
    static const char* const latin[] = {"mail", "bank", "game", "shop", "work", "forum", "cloud", "social"};
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!@#$%";
    std::mt19937 random(42);
    const QByteArray holder = cp(u"张三");
    EntryList entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QByteArray number = QByteArray::number(i);
        Entry entry;
        entry[Field::Category] = (i % 2 == 0 ? cp(chinese[(i / 2) % 8]) : QByteArray(latin[(i / 2) % 8])) + number;
        entry[Field::Account] = "user" + number;
        entry[Field::Password].reserve(16);
        for (int k = 0; k < 16; ++k)
            entry[Field::Password].append(alphabet[random() % (sizeof alphabet - 1)]);
        entry[Field::Phone] = "1" + digits(random, 10);
        entry[Field::Email] =
            "user" + number + (i % 100 == 0 ? "@dom42.example" : "@mail" + QByteArray::number(i % 7) + ".example");
        entry[Field::IdNumber] = digits(random, 18);
        entry[Field::IdName] = holder;
        entry[Field::Address] = "https://site" + number + ".example.com/login";
        // An identity of its own, as every row the program makes has.
        entry[Field::RowId].resize(RowIdBytes);
        for (char& c : entry[Field::RowId])
            c = char(random());
        entries.append(std::move(entry));
    }
    return entries;
}

int makeStore(const Options& options) {
    if (options.arguments.size() != 3)
        fail(QString::fromUtf8(usage));
    bool ok = false;
    const int count = options.arguments[2].toInt(&ok);
    if (!ok || count < 0)
        fail(QStringLiteral("N must be a count of entries"));
    useRunFolder(options.arguments[1], true);
    const SecretBytes key = registerAccount(options);
    // Only sets up a store to measure the other commands on.
    if (const StoreStatus saved = EntryStore::saveEntries(options.account, key, generatedEntries(count)); !saved)
        fail(storeErrorText(saved));
    return 0;
}

int search(const Options& options) {
    if (options.arguments.size() != 3)
        fail(QString::fromUtf8(usage));
    useRunFolder(options.arguments[1], false);
    const QByteArray keyword = Codepage::fromUnicode(options.arguments[2]);
    if (!TableSearch::acceptsKeyword(keyword))
        fail(QStringLiteral("a keyword must not be empty nor hold a space"));
    const Session session = sessionOf(options, login(options));
    EntryTable table;
    readTable(session, table, true);
    TableSearch panel;
    panel.search(table, keyword);
    std::printf("%lld\n", static_cast<long long>(panel.matches().size()));
    return 0;
}

int exportFile(const Options& options) {
    if (options.arguments.size() != 3)
        fail(QString::fromUtf8(usage));
    useRunFolder(options.arguments[1], false);
    const Session session = sessionOf(options, login(options));
    EntryTable table;
    // Export is only offered with the passwords shown.
    readTable(session, table, false);
    QString error;
    if (!TextExchange::writeExport(options.arguments[2], table, &error))
        fail(error);
    std::printf("%d\n", table.rowCount());
    return 0;
}

// A file without a single "--" imports no row, and saving that would empty the store without a word.
void refuseEmptyingTheStore(const Options& options, const NotebookStore& store) {
    if (options.force)
        return;
    if (const qsizetype emptied = store.rowsEmptiedBySave())
        fail(QStringLiteral("the file holds no entry, and saving it would delete the %1 entries of the store; "
                            "nothing was saved (--force saves the empty table)")
                 .arg(emptied));
}

// Cells longer than their field would lose their end in the store: refused, or with --force cut and named.
void acceptFieldWidths(const Options& options, EntryTable& table) {
    const QList<OverlongCell> cells = overlongCells(table);
    if (cells.isEmpty())
        return;
    constexpr qsizetype named = 10;
    QStringList names;
    for (qsizetype i = 0; i < cells.size() && i < named; ++i)
        names.append(QStringLiteral("row %1 %2 (%3 bytes, %4 kept)")
                         .arg(cells[i].row)
                         .arg(Fields::title(cells[i].field))
                         .arg(table.storedText(cells[i].row, cells[i].field).size())
                         .arg(Fields::spec(cells[i].field).bytes));
    QString list = names.join(QStringLiteral(", "));
    if (cells.size() > named)
        list += QStringLiteral(" and %1 more").arg(cells.size() - named);
    if (!options.force)
        fail(QStringLiteral("%1 cells are longer than their field: %2; nothing was saved (--force cuts them)")
                 .arg(cells.size())
                 .arg(list));
    cutToFieldWidths(table);
    std::cerr << "velkaro-bench: cut " << cells.size() << " cells to their field: " << list.toStdString() << '\n';
}

// The file's rows as the import button reads them, into a table of their own: CSV by the file's extension, with
// the layout its header names or, for one it does not, the columns the mapping window would start from (or
// refused, when guessed is false); KeePass 2 XML by its extension; otherwise the "--" text.
void readExchangeFile(const QString& path, bool guessed, EntryTable& imported) {
    QString error;
    std::optional<QByteArray> bytes = TextExchange::readFile(path, &error);
    if (!bytes)
        fail(error);
    if (KeepassXml::isXmlPath(path)) {
        const KeepassXml::Imported read = KeepassXml::read(*bytes);
        wipe(*bytes);
        if (!read.error.isEmpty())
            fail(read.error);
        imported.appendEntries(read.entries);
        return;
    }
    if (!CsvExchange::isCsvPath(path)) {
        TextExchange::importInto(imported, *bytes);
        wipe(*bytes);
        return;
    }
    CsvImport file(*bytes);
    if (!file.error().isEmpty())
        fail(file.error());
    const CsvExchange::ColumnMap map = CsvExchange::recognise(file.head().first().cells);
    if (map.format == CsvExchange::Format::Generic && !guessed)
        fail(QStringLiteral("the CSV layout is not one the import knows"));
    file.convert(map, imported);
}

int importFile(const Options& options) {
    if (options.arguments.size() != 3)
        fail(QString::fromUtf8(usage));
    useRunFolder(options.arguments[1], false);
    const Session session = sessionOf(options, login(options));
    EntryTable table;
    NotebookStore store(session, table);
    // Saving is only offered with the passwords shown, so the import runs unmasked. As in the program, where
    // the save comes later, the file's text is gone before the table is saved.
    const QString& path = options.arguments[2];
    EntryTable imported;
    readExchangeFile(path, true, imported);
    // As the import button says, and nothing is saved.
    if (CsvExchange::isCsvPath(path) && imported.rowCount() == 0)
        fail(QStringLiteral("the CSV file holds no entry; nothing was imported"));
    if (KeepassXml::isXmlPath(path) && imported.rowCount() == 0)
        fail(QStringLiteral("the XML file holds no entry; nothing was imported"));
    table.appendRowsOf(imported);
    refuseEmptyingTheStore(options, store);
    acceptFieldWidths(options, table);
    saveTable(session, table);
    std::printf("%d\n", table.rowCount());
    return 0;
}

// The exchange files of the generated entries, for timing and measuring the two imports on the same rows.
int makeExchangeFiles(const Options& options) {
    // Needs neither folder nor login, as the table is built in memory. N is therefore arguments[1]
    // here, not arguments[2] as in make-store.
    if (options.arguments.size() != 4)
        fail(QString::fromUtf8(usage));
    bool ok = false;
    const int count = options.arguments[1].toInt(&ok);
    if (!ok || count < 0)
        fail(QStringLiteral("N must be a count of entries"));
    EntryTable table;
    table.appendEntries(generatedEntries(count));
    QString error;
    // The || stops at the first failure, so error holds the message of the call that failed. When
    // the CSV file is the one that fails, the text file has already been written.
    if (!TextExchange::writeFile(options.arguments[2], TextExchange::exportBytes(table), &error) ||
        !TextExchange::writeFile(options.arguments[3], CsvExchange::exportBytes(table), &error))
        fail(error);
    return 0;
}

// The import button's reading and conversion, on this thread and without its questions: a CSV layout that
// would need its columns mapped is refused.
int importTable(const Options& options) {
    if (options.arguments.size() != 2)
        fail(QString::fromUtf8(usage));
    EntryTable table;
    EntryTable imported;
    readExchangeFile(options.arguments[1], false, imported);
    table.appendRowsOf(imported);
    std::printf("%d\n", table.rowCount());
    return 0;
}

// The store file opened as the least any reader must: one read, its seal opened in place; the plain body
// in the returned buffer from bodyAt on, bodySize bytes.
struct PlainStore {
    // Holds the whole file: the header up to bodyAt, the plain body, then the tag bytes that
    // decryption leaves behind. Nothing past bodyAt + bodySize belongs to the body.
    std::unique_ptr<char[]> bytes;
    qsizetype bodyAt = 0;
    qsizetype bodySize = 0;
};

PlainStore openStoreFile(const Options& options, const SecretBytes& entryKey) {
    QFile file(EntryStoreFile::path(options.account));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail(file.errorString());
    const qint64 size = file.size();
    PlainStore store;
    store.bytes = std::make_unique_for_overwrite<char[]>(std::size_t(size));
    if (file.read(store.bytes.get(), size) != size)
        fail(file.errorString());
    const auto header = StoreCodec::decodeHeader(QByteArrayView(store.bytes.get(), size));
    if (!header)
        fail(QStringLiteral("not a store"));
    SecretBytes key;
    if (const StoreStatus derived =
            StoreCodec::deriveKey(EntryStoreFile::password(options.account, entryKey), *header, key);
        !derived)
        fail(storeErrorText(derived));
    auto* sealed = reinterpret_cast<unsigned char*>(store.bytes.get());
    const qsizetype at = header->size();
    unsigned long long opened = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(sealed + at, &opened, nullptr, sealed + at, std::size_t(size - at),
                                                   sealed, std::size_t(at), header->nonce, key.data()) != 0)
        fail(QStringLiteral("the seal does not open"));
    store.bodyAt = at;
    store.bodySize = qsizetype(opened);
    return store;
}

// Counts occurrences without overlap, as the scan goes on behind each hit: "aa" is found twice in
// "aaaa". It sees raw body bytes and knows no rows, so the figure can differ from what search
// prints.
qsizetype countHits(const PlainStore& store, QByteArrayView keyword) {
    qsizetype hits = 0;
    const char* at = store.bytes.get() + store.bodyAt;
    const char* const end = at + store.bodySize;
    while (const void* found = memmem(at, std::size_t(end - at), keyword.data(), std::size_t(keyword.size()))) {
        ++hits;
        at = static_cast<const char*>(found) + keyword.size();
    }
    return hits;
}

int limitSearch(const Options& options) {
    if (options.arguments.size() != 3)
        fail(QString::fromUtf8(usage));
    useRunFolder(options.arguments[1], false);
    const QByteArray keyword = Codepage::fromUnicode(options.arguments[2]);
    // The login is the same as in search, so the two commands differ only in the work that follows
    // it.
    const PlainStore store = openStoreFile(options, login(options));
    std::printf("%lld\n", static_cast<long long>(countHits(store, keyword)));
    return 0;
}

// The scan's count is thrown away; only its time matters. FILE receives the plain body in the
// store's own layout, not an export that could be imported again.
int limitExport(const Options& options) {
    if (options.arguments.size() != 3)
        fail(QString::fromUtf8(usage));
    useRunFolder(options.arguments[1], false);
    const PlainStore store = openStoreFile(options, login(options));
    (void)countHits(store, "--");
    // Written as export writes: beside the target, synced, renamed over it.
    if (const StoreStatus written =
            AtomicFile::write(options.arguments[2], QByteArrayView(store.bytes.get() + store.bodyAt, store.bodySize));
        !written)
        fail(storeErrorText(written));
    std::printf("%lld\n", static_cast<long long>(store.bodySize));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Parsed before a command runs, because --no-login-cost changes the process-wide default cost
    // that registration and login use.
    const Options options = parseOptions(app.arguments());
    if (options.arguments.isEmpty())
        fail(QString::fromUtf8(usage));
    const QString& command = options.arguments[0];
    if (command == u"make-store")
        return makeStore(options);
    if (command == u"search")
        return search(options);
    if (command == u"export")
        return exportFile(options);
    if (command == u"import")
        return importFile(options);
    if (command == u"make-exchange-files")
        return makeExchangeFiles(options);
    if (command == u"import-table")
        return importTable(options);
    if (command == u"limit-search")
        return limitSearch(options);
    if (command == u"limit-export")
        return limitExport(options);
    // fail does not return, so this branch needs no exit code of its own.
    fail(QStringLiteral("unknown command %1\n%2").arg(command, QString::fromUtf8(usage)));
}
