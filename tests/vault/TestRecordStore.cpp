/*
 * Exercises RecordStore, and StoreCodec beneath it, on real files in temporary folders: contents
 * read back, opens refused, writes that fail or are killed, spellings of paths, passwords. Most
 * tests build a file with makeStore, work on it through a RecordStore, close it and open it again.
 * Changes reach the file at closeStore, so a test closes before it looks at the bytes on disk, and
 * a store left open refuses a second open. Writers that must die or run under a file size limit
 * are separate processes started from STORE_CHILD.
 */
#include "StoreDamage.h"
#include "TestSupport.h"

#include "vault/RecordStore.h"
#include "vault/SecretBytes.h"

#include <QtTest>

#include <sodium.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(StoreError)
Q_DECLARE_METATYPE(FieldDefinition)

namespace {

// The type number the field definitions here carry; createStore's rows show 0 and 13 refused.
constexpr int kText = 10;

SecretBytes secret(QByteArrayView bytes) {
    return SecretBytes(bytes);
}

// Texts outside ASCII are written as the digits of their code-page bytes, since the store takes
// and returns bytes. In this encoding d6d0 is one two-byte character and 9439fc36 a single
// four-byte one.
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

// Fields are named f1, f2 and so on, counted from 1 as readField counts them; the width is in
// bytes, not characters.
QList<FieldDefinition> textFields(int count, int width = 32) {
    QList<FieldDefinition> fields;
    for (int i = 1; i <= count; ++i)
        fields.append({"f" + QByteArray::number(i), kText, width});
    return fields;
}

// A file that cannot be read gives the same empty array as an empty file. Comparisons of before
// and after rely on it: a path that had no file must still have none, or an empty one.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A store at path under password holding records, made through the public operations.
bool makeStore(const QString& path, const QList<FieldDefinition>& fields, const QList<QList<QByteArray>>& records,
               QByteArrayView password) {
    // createStore writes the file but does not open it, and a new store has the empty password,
    // hence the separate open. The password is set last, on the open store, and reaches the file
    // together with the records when the store closes. An empty password leaves the store as it
    // was created.
    RecordStore store;
    if (!store.createStore(path, fields) || !store.openStore(path, SecretBytes()))
        return false;
    for (const auto& values : records)
        if (!store.appendRecord(values))
            return false;
    if (!password.isEmpty() && !store.setStorePassword(secret(password)))
        return false;
    return store.closeStore().ok();
}

// Records are numbered from 1 and fetched by number, so the current record plays no part. Those
// marked deleted but not yet purged are counted too.
QList<QList<QByteArray>> allRecords(RecordStore& store) {
    QList<QList<QByteArray>> records;
    for (int r = 1; r <= store.recordCount(); ++r)
        records.append(store.record(r));
    return records;
}

// The content StoreChild writes.
bool holdsChildContent(RecordStore& store, int records, int fields) {
    // The text of record 3, field 2 is "new-3-2". The count is compared first, so missing or
    // surplus records fail, and value() yields an empty text for a field that is not there, which
    // matches nothing.
    if (store.recordCount() != records)
        return false;
    for (int r = 1; r <= records; ++r) {
        const QList<QByteArray> values = store.record(r);
        for (int f = 1; f <= fields; ++f)
            if (values.value(f - 1) != "new-" + QByteArray::number(r) + '-' + QByteArray::number(f))
                return false;
    }
    return true;
}

// Offsets of the header fields a resealed file keeps or changes.
constexpr int kSaltAt = 24;
// The salt ends where the nonce begins: 16 bytes from 24 to 40, then the 24 bytes of an XChaCha20
// nonce up to 64.
constexpr int kNonceAt = 40;
constexpr int kNonceEnd = 64;

// The two stores of a refused open: good (one record "kept", password "pw"), to be current, and target (one
// record, password "right"), to be opened over it.
bool makeCurrentAndTarget(const QString& good, const QString& target) {
    return makeStore(good, textFields(1), {{"kept"}}, "pw") && makeStore(target, textFields(1), {{"x"}}, "right");
}

// Opening target with password fails with error, and the store good (one record "kept", password "pw") that
// was current stays current, open and writable. Checked as a test's last step.
void openLeavesCurrentStore(const QString& good, const QString& target, QByteArrayView password, StoreError error) {
    // A failed QVERIFY returns from this function alone and the calling test would carry on, which
    // is why nothing may follow the call.
    RecordStore store;
    QVERIFY(store.openStore(good, secret("pw")));
    QCOMPARE(store.openStore(target, secret(password)).error(), error);
    QCOMPARE(store.recordCount(), 1);
    QCOMPARE(store.readField(1), QByteArray("kept"));
    QVERIFY(store.writeField("f1", "changed"));
    QVERIFY(store.closeStore());
    // The refused target must not have been left open beside the current store: closing it by name
    // finds nothing to close.
    QVERIFY(!store.closeStore(target));
    // Opening the file again shows that the close let it go and that the text written after the
    // refused open was really stored.
    QVERIFY(store.openStore(good, secret("pw")));
    QCOMPARE(store.readField(1), QByteArray("changed"));
}

// Moves the whole process into a folder for one scope and back again at its end. Declare it after
// the QTemporaryDir it enters: locals are destroyed in reverse order, so the process has left the
// folder before the folder is removed.
class CurrentDirectory {
public:
    // The old path is taken in the initializer, which runs before the body changes the directory.
    explicit CurrentDirectory(const QString& path) : m_old(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentDirectory() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

} // namespace

// A test that needs files makes them in a QTemporaryDir of its own, so each row starts from an
// empty folder. What carries over between rows is m_cost and the closing time measured by
// killedWriterLeavesWholeFile.
class TestRecordStore : public QObject {
    Q_OBJECT
private slots:

    void roundTrip_data() {
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::newRow("ascii") << QList<QByteArray>{"alice", "p@ss word", "https://example.org/a?b=c"};
        QTest::newRow("chinese") << QList<QByteArray>{hex("d6d0cec4"), hex("c3dcc2eb"), hex("d6d0cec4c3dcc2eb")};
        QTest::newRow("four-byte characters")
            << QList<QByteArray>{hex("9439fc36"), hex("95328236"), hex("61d6d09439fc3662")};
        // The second bytes here are 'A', 'a' and a backslash. Code that treated single bytes as
        // letters or escapes would change them.
        QTest::newRow("trail bytes that look like ascii")
            << QList<QByteArray>{hex("8141"), hex("8161"), hex("815c2d2d")};
        // The fields are 32 bytes wide. The last text fills its field with 16 zero bytes and 8
        // two-byte characters, so a zero byte must not end a text.
        QTest::newRow("empty and exactly full")
            << QList<QByteArray>{QByteArray(), QByteArray(32, 'x'), QByteArray(16, '\0') + hex("d6d0").repeated(8)};
        // Bytes that form no character, such as the lone first byte d6, are kept as given as long
        // as they fit the width.
        QTest::newRow("bytes outside the code page") << QList<QByteArray>{hex("ff80"), hex("00"), hex("d6")};
    }
    void roundTrip() {
        QFETCH(QList<QByteArray>, texts);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"store.edb"_s);
        QVERIFY(makeStore(path, textFields(int(texts.size())), {}, "pw"));
        {
            // Writes the same texts twice, by the two ways in: record 1 is appended blank and
            // filled field by field, record 2 is appended whole. The scope ends this object, so
            // what follows can come from the file alone.
            RecordStore store;
            QVERIFY(store.openStore(path, secret("pw")));
            QVERIFY(store.appendBlankRecord());
            for (int f = 0; f < texts.size(); ++f)
                QVERIFY(store.writeField("f" + QByteArray::number(f + 1), texts[f]));
            QVERIFY(store.appendRecord(texts));
            QVERIFY(store.closeStore());
        }
        RecordStore store;
        QVERIFY(store.openStore(path, secret("pw")));
        QCOMPARE(store.recordCount(), 2);
        for (int f = 0; f < texts.size(); ++f) {
            QCOMPARE(store.readField(f + 1), texts[f]);
            // Field names are found whatever their case: the field is called f1 and is asked for
            // as F1.
            QCOMPARE(store.readField("F" + QByteArray::number(f + 1)), texts[f]);
        }
        QCOMPARE(store.record(2), texts);
        QList<QByteArray> read(texts.size());
        // readRecord fills an array the caller provides, so the list is given its full size
        // beforehand.
        QVERIFY(store.readRecord(2, read.data(), read.size()));
        QCOMPARE(read, texts);
    }

    // A text wider than its field is cut to the longest run of whole characters that fits, so it
    // may end short of the width. Finding that place means walking from the start, because a
    // byte's value alone does not tell whether it begins a character.
    void overWideTextCut_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("ascii") << 3 << QByteArray("abcdef") << QByteArray("abc");
        // Width 3 would split the second character, d6d0|ce, so 2 bytes are stored.
        QTest::newRow("half a chinese character") << 3 << hex("d6d0cec4") << hex("d6d0");
        QTest::newRow("whole chinese characters") << 4 << hex("d6d0cec4c3dc") << hex("d6d0cec4");
        // The letter takes 1 byte and the next character 4, which makes 5 for a width of 4; only
        // the letter stays. One byte more of width, in the next row, keeps both.
        QTest::newRow("inside a four-byte character") << 4 << hex("619439fc36") << hex("61");
        QTest::newRow("four-byte character just fits") << 5 << hex("619439fc3662") << hex("619439fc36");
        // The third byte is 41, an 'A' by itself but here the second half of a character. Cutting
        // at 2 would leave its first half, 81, alone at the end.
        QTest::newRow("trail byte is a letter") << 2 << hex("618141") << hex("61");
        QTest::newRow("trail byte is a digit-free backslash") << 3 << hex("d6d0815c") << hex("d6d0");
        QTest::newRow("nothing fits") << 1 << hex("d6d0") << QByteArray();
        // 513 two-byte characters are 1026 bytes; 512 of them fill the 1024 exactly.
        QTest::newRow("widest field") << 1024 << hex("d6d0").repeated(513) << hex("d6d0").repeated(512);
    }
    void overWideTextCut() {
        QFETCH(int, width);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, stored);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"cut"_s);
        QVERIFY(makeStore(path, {{"name", kText, width}}, {}, {}));
        {
            RecordStore store;
            QVERIFY(store.openStore(path, SecretBytes()));
            QVERIFY(store.appendBlankRecord());
            QVERIFY(store.writeField("name", text));
            // The cut is made when the text is written, so it shows before the store is closed.
            // The record appended whole below must be cut in the same way.
            QCOMPARE(store.readField(1), stored);
            QVERIFY(store.appendRecord({text}));
            QVERIFY(store.closeStore());
        }
        RecordStore store;
        QVERIFY(store.openStore(path, SecretBytes()));
        QCOMPARE(allRecords(store), (QList<QList<QByteArray>>{{stored}, {stored}}));
    }

    // Records written straight from a source, told their text bytes or not (or told too few, so the room
    // grows), read back both ways as they were given, cut to the widths: short texts next to long ones, and
    // texts at the very end of the body, where a mover that copies past a text's end has no room.
    void recordsFromSourceReadBack_data() {
        QTest::addColumn<QList<QList<QByteArray>>>("records");
        QTest::addColumn<int>("told"); // -1: not told; -2: the exact bytes; else that many
        // The widths are 64, 80 and 64. The 80 bytes of repeated characters in the third record
        // are cut to 64, while the 64 bytes of 'g' after them just fit.
        const QList<QList<QByteArray>> mixed = {
            {"a", QByteArray(40, 'b'), {}},
            {QByteArray(32, 'c'), QByteArray(33, 'd'), "e"},
            {hex("d6d0cec4").repeated(20), QByteArray(31, 'f'), QByteArray(64, 'g')},
            {{}, {}, "h"}};
        // The second text grows from 0 to 69 bytes and starts again, so empty, short and long
        // texts alternate across 3000 records and none of them is cut.
        const QList<QList<QByteArray>> many = [] {
            QList<QList<QByteArray>> rows;
            for (int r = 0; r < 3000; ++r)
                rows.append({"row" + QByteArray::number(r), QByteArray(r % 70, char('a' + r % 26)), "end"});
            return rows;
        }();
        QTest::newRow("not told") << mixed << -1;
        QTest::newRow("told exactly") << mixed << -2;
        QTest::newRow("told too few") << mixed << 0;
        QTest::newRow("told more") << mixed << 100000;
        // The source is told 200 + 80 + 1 = 281 bytes while 64 + 80 + 1 = 145 are stored, so the
        // number told may exceed what is written.
        QTest::newRow("over-wide texts cut, told their uncut bytes")
            << QList<QList<QByteArray>>{{QByteArray(200, 'x'), hex("d6d0").repeated(40), "y"}} << -2;
        QTest::newRow("many records, room grown several times") << many << 10;
        QTest::newRow("many records, told exactly") << many << -2;
        QTest::newRow("no records") << QList<QList<QByteArray>>{} << -2;
    }
    void recordsFromSourceReadBack() {
        QFETCH(QList<QList<QByteArray>>, records);
        QFETCH(int, told);
        const QList<FieldDefinition> fields = {{"f1", kText, 64}, {"f2", kText, 80}, {"f3", kText, 64}};
        QTemporaryDir dir;
        const QString path = dir.filePath(u"source.edb"_s);
        // The old record must be gone afterwards: openForRewrite is followed by a close that
        // writes the source's records in place of what the file held, not after it.
        QVERIFY(makeStore(path, fields, {{"old", "old", "old"}}, "pw"));
        qsizetype bytes = 0;
        for (const auto& record : records)
            for (const QByteArray& text : record)
                bytes += text.size();
        {
            RecordStore store;
            QVERIFY(store.openForRewrite(path, secret("pw"), fields));
            StoreCodec::RecordSource source;
            source.count = records.size();
            // The row's -2 is replaced by the sum counted above. Other values go through as they
            // are, including -1 for a source that does not tell.
            source.textBytes = told == -2 ? bytes : told;
            // Called for one record at a time, with room for one view per field. The views point
            // into the test's own lists, which outlive the close that reads them.
            source.record = [&records](qsizetype r, QByteArrayView* values) {
                for (qsizetype f = 0; f < 3; ++f)
                    values[f] = records[r][f];
            };
            QVERIFY(store.closeStoreWith(source));
        }
        QList<QList<QByteArray>> expected;
        for (const auto& record : records) {
            QList<QByteArray> cut;
            // A plain cut at the width is right for these rows: the widths are even, and the texts
            // that exceed them are ASCII or two-byte characters from the first byte on.
            for (qsizetype f = 0; f < 3; ++f)
                cut.append(record[f].left(fields[f].width));
            expected.append(cut);
        }
        RecordStore store;
        QVERIFY(store.openStore(path, secret("pw")));
        QCOMPARE(allRecords(store), expected);
        QVERIFY(store.closeStore());

        QList<QList<QByteArray>> viewed;
        QByteArray block;
        StoreCodec::RecordReader reader;
        // The sizes announced are not needed here, but the callback is still set.
        reader.sized = [](qsizetype, qsizetype) {};
        // The values are views, so they are copied out before the callback returns.
        reader.record = [&viewed](const QByteArrayView* values, qsizetype count) {
            QList<QByteArray> record;
            for (qsizetype f = 0; f < count; ++f)
                record.append(values[f].toByteArray());
            viewed.append(record);
        };
        // Receives the texts of all records in one block, which must equal the cut texts joined in
        // record and field order with nothing between them.
        reader.texts = [&block](GuardedBuffer& texts) { block = QByteArray(texts.data(), texts.size()); };
        QVERIFY(RecordStore::readRecords(path, secret("pw"), reader));
        QCOMPARE(viewed, expected);
        QByteArray together;
        for (const auto& record : expected)
            for (const QByteArray& text : record)
                together += text;
        QCOMPARE(block, together);
    }

    // The seal, made in stretches, is the one-shot XChaCha20-Poly1305 of the body under the header: both give
    // the same bytes for bodies around a stretch's edges, the records read back, the reader is shown the file
    // exactly as read, and a byte changed anywhere (the last stretch, the tag, the header) opens nothing.
    void sealIsTheOneShotConstruction_data() {
        QTest::addColumn<qsizetype>("plainSize");
        constexpr qsizetype MiB = qsizetype(1) << 20;
        // One MiB and its neighbours probe the edge between two stretches; 3 MiB and 17 bytes
        // takes several whole ones and a short last one.
        for (const qsizetype size : {qsizetype(0), qsizetype(100), MiB - 1, MiB, MiB + 1, MiB + 64, 3 * MiB + 17})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }
    void sealIsTheOneShotConstruction() {
        QFETCH(qsizetype, plainSize);
        const QList<FieldDefinition> fields = {{"f", kText, 8192}};
        // What the body takes before any text, for a single field with a one-byte name: 11 bytes.
        // A store without records is just that, so the row for size 0 expects a body of 11.
        const qsizetype layout = 2 + 1 + 1 + 1 + 2 + 4;
        QList<QByteArray> texts;
        // Chooses texts that bring the body to exactly plainSize, counting 3 bytes beside each
        // text. For 100 bytes, 100 - 11 = 89 are left, so one text of 86 is made and 11 + 3 + 86 =
        // 100. Larger sizes are filled with texts of 8000 bytes, which stay under the field's
        // width of 8192, and one shorter at the end.
        for (qsizetype left = std::max<qsizetype>(plainSize - layout, 0); left > 0;) {
            const qsizetype size = std::min<qsizetype>(left, 8000 + 3) - 3;
            // A remainder of 1 or 2 bytes has no room for another record, so a size added above
            // that leaves one fails here and not in the comparison further down.
            QVERIFY(size >= 0);
            texts.append(QByteArray(size, char('a' + texts.size() % 26)));
            left -= size + 3;
        }
        // The key is random and handed over directly, so nothing is derived in this test; the cost
        // merely fills its place in the header.
        SecretBytes key(std::size_t(StoreCodec::kKeyBytes));
        randombytes_buf(key.data(), key.size());
        StoreCodec::Header header;
        header.cost = KdfCost::minimal();
        StoreCodec::RecordSource source;
        source.count = texts.size();
        source.record = [&texts](qsizetype r, QByteArrayView* values) { values[0] = texts[r]; };
        GuardedBuffer sealed;
        QVERIFY(StoreCodec::sealRecords(fields, source, header, key, sealed));
        const QByteArray file(sealed.data(), sealed.size());
        const qsizetype body = file.size() - StoreCodec::kHeaderBytes - StoreCodec::kTagBytes;
        QCOMPARE(body, std::max(plainSize, layout));
        const auto bytes = [](const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); };
        // The nonce is taken from the sealed bytes, since the library needs the one the file was
        // really sealed with.
        const std::optional<StoreCodec::Header> read = StoreCodec::decodeHeader(file);
        QVERIFY(read);

        QByteArray plain(body, Qt::Uninitialized);
        // libsodium opens the file in one call, with the header as associated data. That succeeds
        // only if the ciphertext, the tag and the header agree.
        QCOMPARE(crypto_aead_xchacha20poly1305_ietf_decrypt(
                     reinterpret_cast<unsigned char*>(plain.data()), nullptr, nullptr,
                     bytes(file) + StoreCodec::kHeaderBytes, std::size_t(file.size() - StoreCodec::kHeaderBytes),
                     bytes(file), StoreCodec::kHeaderBytes, read->nonce, key.data()),
                 0);
        // Sealing the recovered body again with the same key and nonce must give the same bytes.
        // The array has room for the body and the tag, which the call writes behind it.
        QByteArray again(file.size() - StoreCodec::kHeaderBytes, Qt::Uninitialized);
        crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(again.data()), nullptr,
                                                   bytes(plain), std::size_t(plain.size()), bytes(file),
                                                   StoreCodec::kHeaderBytes, nullptr, read->nonce, key.data());
        QVERIFY(again == file.sliced(StoreCodec::kHeaderBytes));

        // Each call copies the bytes into a buffer of its own, so the array passed in stays the
        // same whatever read does to the buffer.
        const auto readBack = [&](const QByteArray& from, QList<QByteArray>* records, QByteArray* seen) {
            GuardedBuffer opened;
            std::memcpy(opened.extend(from.size()), from.constData(), std::size_t(from.size()));
            StoreCodec::RecordReader reader;
            reader.sealed = [seen](QByteArrayView as) { *seen = as.toByteArray(); };
            reader.sized = [](qsizetype, qsizetype) {};
            reader.record = [records](const QByteArrayView* values, qsizetype) {
                records->append(values[0].toByteArray());
            };
            // The header passed is the one decoded from the intact file, for changed files too.
            // The byte changed at offset 20 is therefore not in the decoded copy, only in the
            // bytes of the buffer.
            return StoreCodec::read(opened, *read, key, reader);
        };
        QList<QByteArray> records;
        QByteArray seen;
        QVERIFY(readBack(file, &records, &seen));
        QCOMPARE(records, texts);
        QVERIFY(seen == file);
        // In turn the last byte of the body, the last byte of the tag and a byte of the header in
        // front of the salt.
        for (const qsizetype at : {file.size() - StoreCodec::kTagBytes - 1, file.size() - 1, qsizetype(20)}) {
            QByteArray changed = file;
            changed[at] = char(changed[at] ^ 0x01);
            records.clear();
            QCOMPARE(readBack(changed, &records, &seen).error(), StoreError::WrongPasswordOrDamaged);
            // Not even the records of the earlier, unchanged stretches may be handed over when the
            // seal as a whole does not hold.
            QVERIFY(records.isEmpty());
        }
    }

    // Every refused open says why and leaves the store that was current as it was.
    void openRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<StoreError>("error");
        QTest::newRow("wrong password") << u"wrong password"_s << StoreError::WrongPasswordOrDamaged;
        QTest::newRow("no password for a protected store") << u"empty password"_s << StoreError::WrongPasswordOrDamaged;
        QTest::newRow("missing") << u"missing"_s << StoreError::Missing;
        QTest::newRow("a folder") << u"folder"_s << StoreError::Io;
    }
    void openRefused() {
        QFETCH(QString, kind);
        QFETCH(StoreError, error);
        QTemporaryDir dir;
        const QString good = dir.filePath(u"good.edb"_s);
        const QString target = dir.filePath(u"target.edb"_s);
        QVERIFY(makeCurrentAndTarget(good, target));
        if (kind == u"missing"_s) {
            QVERIFY(QFile::remove(target));
        } else if (kind == u"folder"_s) {
            // The folder takes the very name of the store, so the path exists but cannot be read
            // as a file.
            QVERIFY(QFile::remove(target));
            QVERIFY(QDir(dir.path()).mkdir(u"target.edb"_s));
        }
        // The missing file and the folder are tried with the right password, so that the password
        // cannot be what refuses them.
        const QByteArray password = kind == u"wrong password"_s ? "wrong" : kind == u"empty password"_s ? "" : "right";
        openLeavesCurrentStore(good, target, password, error);
    }

    // A damaged or crafted file is refused with its password, leaving the current store as it was; a crafted
    // cost already by its header, before any key is derived from it.
    void damagedOpenRefused_data() { addStoreDamageRows(); }
    void damagedOpenRefused() {
        QFETCH(StoreDamage, damage);
        QTemporaryDir dir;
        const QString good = dir.filePath(u"good.edb"_s);
        const QString target = dir.filePath(u"target.edb"_s);
        QVERIFY(makeCurrentAndTarget(good, target));
        QVERIFY(writeFile(target, damage.apply(fileBytes(target))));
        // The header is read without a password. Rows with headerRefused must fail already here;
        // the others get past it and are refused by the open below, which is given the right
        // password.
        StoreCodec::Header header;
        QCOMPARE(RecordStore::readHeader(target, header).error(),
                 damage.headerRefused ? StoreError::WrongPasswordOrDamaged : StoreError::None);
        openLeavesCurrentStore(good, target, "right", damage.error);
    }

    // A cut or altered file must be refused as damaged, never crash and never open with other content.
    void damagedFileRefused() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"small.edb"_s);
        // Kept small on purpose: the loops below open the file once for each byte cut off and once
        // for each bit, about nine opens for each byte of its size.
        QVERIFY(makeStore(path, textFields(2, 8), {{"ab", hex("d6d0")}}, "pw"));
        const QByteArray intact = fileBytes(path);
        RecordStore store;
        // One RecordStore serves for all the attempts, so a refused open that kept the file or
        // left records behind would show in the next one.
        const auto refused = [&](const QByteArray& bytes) {
            return writeFile(path, bytes) &&
                   store.openStore(path, secret("pw")).error() == StoreError::WrongPasswordOrDamaged &&
                   store.recordCount() == 0;
        };
        for (qsizetype length = 0; length < intact.size(); ++length)
            QVERIFY2(refused(intact.first(length)), qPrintable(u"cut to %1 bytes"_s.arg(length)));
        // Bit 13, for example, is bit 5 of byte 1. Every bit counts, so the header is covered as
        // well as the sealed body and its tag.
        for (qsizetype bit = 0; bit < intact.size() * 8; ++bit) {
            QByteArray altered = intact;
            altered[bit / 8] = char(altered[bit / 8] ^ (1 << (bit % 8)));
            QVERIFY2(refused(altered), qPrintable(u"bit %1 flipped"_s.arg(bit)));
        }
        QVERIFY(refused(intact + '\0'));
        // The intact bytes put back in the same way open again, which shows that the changes
        // caused the refusals and not the rewriting.
        QVERIFY(writeFile(path, intact));
        QVERIFY(store.openStore(path, secret("pw")));
        QCOMPARE(store.record(1), (QList<QByteArray>{"ab", hex("d6d0")}));
    }

    // A process that dies before or while closing leaves the old file or the new one, never a mix.
    void killedWriterLeavesWholeFile_data() {
        QTest::addColumn<double>("killAt"); // share of a full close after which the child dies; < 0: before
        QTest::newRow("killed before closing") << -1.0;
        for (double share : {0.0, 0.2, 0.4, 0.6, 0.8, 1.0})
            QTest::addRow("killed at %.0f%% of closing", share * 100) << share;
    }
    void killedWriterLeavesWholeFile() {
        QFETCH(double, killAt);
        constexpr int records = 10000;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"entries.edb"_s);
        QVERIFY(makeStore(path, textFields(8), {{"old"}}, "pw"));
        const QByteArray before = fileBytes(path);
        // The child told to hold keeps the store open without closing it; the one told to close
        // goes on to close after its ready line. The last argument is the number of records it
        // writes.
        const QStringList arguments{killAt < 0 ? u"hold"_s : u"close"_s, path, u"pw"_s, QString::number(records)};
        const auto startChild = [&](QProcess& child) {
            child.start(QString::fromUtf8(STORE_CHILD), arguments);
            // Ends when the child has printed a line or has stopped, so a child that dies early
            // gives false instead of an endless wait.
            while (child.state() != QProcess::NotRunning && !child.canReadLine())
                child.waitForReadyRead(30000);
            return child.readLine() == "ready\n";
        };

        // How long this machine takes for a whole close, measured once; the old file comes back afterwards.
        static qint64 closeNs = -1;
        // The first row that needs the time measures it, from the ready line to the child's end,
        // and the static variable keeps it for the rows after. That child has replaced the file,
        // so the old bytes are written back before the real run.
        if (killAt >= 0 && closeNs < 0) {
            QProcess child;
            QVERIFY(startChild(child));
            QElapsedTimer closing;
            closing.start();
            QVERIFY(child.waitForFinished(30000));
            closeNs = closing.nsecsElapsed();
            QCOMPARE(child.exitCode(), 0);
            QVERIFY(writeFile(path, before));
        }
        // If a whole close took 50 ms, the row of 40% kills its child 20 ms after the ready line.
        const qint64 killAfterNs = killAt < 0 ? 0 : qint64(double(closeNs) * killAt);
        QProcess child;
        QVERIFY(startChild(child));
        QElapsedTimer waited;
        waited.start();
        // Spins instead of sleeping: a sleep may last longer than asked and miss the moment when a
        // close is short.
        while (waited.nsecsElapsed() < killAfterNs) {
        }
        child.kill();
        QVERIFY(child.waitForFinished());

        const QByteArray after = fileBytes(path);
        // A child that never began to close must not have touched the file, even though it had
        // already written its records to the open store.
        if (killAt < 0)
            QCOMPARE(after, before);
        // When the kill lands is a matter of timing, so both outcomes pass: the old file byte for
        // byte, or a new one that opens and holds all 10000 records.
        if (after == before)
            return;
        RecordStore store;
        QVERIFY(store.openStore(path, secret("pw")));
        QVERIFY(holdsChildContent(store, records, 8));
    }

    // A close whose write fails reports Io, keeps the old file and still closes the store.
    void failedWriteKeepsOldFile_data() {
        QTest::addColumn<bool>("inChild");
        QTest::newRow("file size limit, in a child process") << true;
        QTest::newRow("folder replaced by a file") << false;
    }
    void failedWriteKeepsOldFile() {
        QFETCH(bool, inChild);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
        const QString path = dir.filePath(u"sub/entries.edb"_s);
        QVERIFY(makeStore(path, textFields(8), {{"old"}}, "pw"));
        const QByteArray before = fileBytes(path);
        RecordStore writer; // lives on, so that the open below shows the failed close let the store go
        if (inChild) {
            // Files of the child are limited to 4 KiB; the rewritten store needs far more.
            QCOMPARE(
                QProcess::execute(QString::fromUtf8(STORE_CHILD), {u"limit"_s, path, u"pw"_s, u"2000"_s, u"4096"_s}),
                0);
        } else {
            // Moving the folder away while the store is open and putting a plain file in its place
            // means the path can no longer be written. Permissions would not do for this, as they
            // do not stop root.
            QVERIFY(writer.openStore(path, secret("pw")));
            QVERIFY(writer.writeField("f1", "new"));
            QVERIFY(QDir(dir.path()).rename(u"sub"_s, u"moved"_s));
            QVERIFY(writeFile(dir.filePath(u"sub"_s), "in the way"));
            QCOMPARE(writer.closeStore().error(), StoreError::Io);
            // The failed close has still dropped the store, and the change with it; the caller
            // gets no second try.
            QCOMPARE(writer.recordCount(), 0);
            QCOMPARE(fileBytes(dir.filePath(u"moved/entries.edb"_s)), before);
            // Puts the folder back, so that the checks below read the old file at its first path
            // in both rows.
            QVERIFY(QFile::remove(dir.filePath(u"sub"_s)));
            QVERIFY(QDir(dir.path()).rename(u"moved"_s, u"sub"_s));
        }
        QCOMPARE(fileBytes(path), before);
        RecordStore store;
        QVERIFY(store.openStore(path, secret("pw")));
        QCOMPARE(store.readField(1), QByteArray("old"));
    }

    // A store that is open cannot be opened or created anew under any spelling of its path, be it
    // by the object that holds it or by another. A symbolic link is refused for being a link, with
    // an error of its own.
    void openStoreIsExclusive_data() {
        QTest::addColumn<bool>("secondObject");
        QTest::addColumn<QString>("spelling");
        for (bool second : {false, true}) {
            const char* who = second ? "another object" : "the same object";
            QTest::addRow("%s, same path", who) << second << u"same"_s;
            QTest::addRow("%s, without extension", who) << second << u"bare"_s;
            QTest::addRow("%s, relative path", who) << second << u"relative"_s;
            QTest::addRow("%s, through a link", who) << second << u"link"_s;
            QTest::addRow("%s, created anew", who) << second << u"create"_s;
        }
    }
    void openStoreIsExclusive() {
        QFETCH(bool, secondObject);
        QFETCH(QString, spelling);
        QTemporaryDir dir;
        // The relative spelling is resolved against the current directory, so the process works
        // inside the temporary folder during this test.
        const CurrentDirectory cwd(dir.path());
        const QString path = dir.filePath(u"a.edb"_s);
        QVERIFY(makeStore(path, textFields(1), {{"one"}}, "pw"));
        QVERIFY(QFile::link(path, dir.filePath(u"link.edb"_s)));
        QString other = path;
        if (spelling == u"bare"_s)
            other = dir.filePath(u"a"_s);
        else if (spelling == u"relative"_s)
            other = u"sub/../a.edb"_s;
        else if (spelling == u"link"_s)
            other = dir.filePath(u"link.edb"_s);
        // To the system, sub/../a.edb names the store only while this folder is there.
        QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));

        RecordStore first;
        RecordStore second;
        // A reference, so the same steps run with one object or with two.
        RecordStore& again = secondObject ? second : first;
        QVERIFY(first.openStore(path, secret("pw")));
        // Changes the open store in memory, so the checks after each refused attempt also show
        // that this unsaved text was not lost.
        QVERIFY(first.writeField("f1", "written"));
        if (spelling == u"link"_s) {
            // A link at the name is refused whether or not its target is open; the store is closed by its name.
            QCOMPARE(again.openStore(other, secret("pw")).error(), StoreError::NotAFile);
            QCOMPARE(first.readField(1), QByteArray("written"));
            QVERIFY(first.closeStore(path));
            // Closed or not, the target makes no difference: the link gives the same error as
            // before, while the store's own name opens.
            QCOMPARE(again.openStore(other, secret("pw")).error(), StoreError::NotAFile);
            QVERIFY(again.openStore(path, secret("pw")));
            QCOMPARE(again.readField(1), QByteArray("written"));
            return;
        }
        // Creating would replace the file under the store that is open, so it must fail, and the
        // unsaved text must still be there.
        if (spelling == u"create"_s)
            QVERIFY(!again.createStore(other, textFields(3)));
        else
            QCOMPARE(again.openStore(other, secret("pw")).error(), StoreError::AlreadyOpen);
        QCOMPARE(first.readField(1), QByteArray("written"));
        QVERIFY(first.closeStore(other)); // another spelling names the same open store
        QVERIFY(again.openStore(other, secret("pw")));
        QCOMPARE(again.readField(1), QByteArray("written"));
    }

    // Nothing written, not even a field name, may be readable in the file; and only its owner may read it.
    void fileHoldsNoPlainText() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"sealed.edb"_s);
        const QList<QByteArray> texts{"CanaryAccountName", hex("d6d0cec4c3dcc2ebd6d0cec4"), "hunter2hunter2",
                                      hex("9439fc369439fc36")};
        QList<FieldDefinition> fields{
            {"LoginSiteName", kText, 64}, {"PasswordColumn", kText, 64}, {"third", kText, 64}, {"fourth", kText, 64}};
        QVERIFY(makeStore(path, fields, {texts, texts}, {}));
        for (QByteArrayView password : {QByteArrayView(), QByteArrayView("pw")}) {
            RecordStore store;
            // The empty password fits on both rounds, because the real one is set only at the end
            // of the second. The first round shows that a store without a password is sealed too.
            QVERIFY(store.openStore(path, SecretBytes()));
            // A close without changes leaves the file alone, so this write is what makes each
            // round produce a new file.
            QVERIFY(store.writeField("third", texts[2]));
            if (!password.isEmpty())
                QVERIFY(store.setStorePassword(secret(password)));
            QVERIFY(store.closeStore());
            const QByteArray bytes = fileBytes(path);
            // The shortest of these is 8 bytes long, so a chance match in the sealed bytes is out
            // of the question. The short names "third" and "fourth" are left out of the search.
            for (const QByteArray& text : texts + QList<QByteArray>{fields[0].name, fields[1].name})
                QVERIFY2(!bytes.contains(text), text.constData());
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            // The mask keeps the permission bits and drops the file type: read and write for the
            // owner, nothing for others.
            QCOMPARE(info.st_mode & 0777, 0600u);
        }
    }

    // Three ways to have no current store, which must behave alike: reads give empty values,
    // changes fail, and the file stays as it is.
    void noCurrentStore_data() {
        QTest::addColumn<QString>("before");
        QTest::newRow("nothing opened yet") << u"fresh"_s;
        QTest::newRow("after a failed open") << u"failed open"_s;
        QTest::newRow("after closing the current store") << u"closed"_s;
    }
    void noCurrentStore() {
        QFETCH(QString, before);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"s.edb"_s);
        QVERIFY(makeStore(path, textFields(2), {{"a", "b"}}, "pw"));
        const QByteArray bytes = fileBytes(path);
        RecordStore store;
        if (before == u"failed open"_s)
            QVERIFY(!store.openStore(path, secret("wrong")));
        if (before == u"closed"_s) {
            QVERIFY(store.openStore(path, secret("pw")));
            QVERIFY(store.closeStore());
        }
        QCOMPARE(store.recordCount(), 0);
        QCOMPARE(store.readField(1), QByteArray());
        QCOMPARE(store.readField("f1"), QByteArray());
        QVERIFY(store.record(1).isEmpty());
        QVERIFY(store.fields().isEmpty());
        QCOMPARE(store.writeField("f1", "x").error(), StoreError::NoCurrentStore);
        QVERIFY(!store.appendBlankRecord());
        QVERIFY(!store.appendRecord({"x"}));
        QVERIFY(!store.skip());
        QVERIFY(!store.deleteAllRecords());
        QVERIFY(!store.purgeDeleted());
        QVERIFY(!store.setStorePassword(secret("other")));
        QCOMPARE(store.closeStore().error(), StoreError::NoCurrentStore);
        QCOMPARE(fileBytes(path), bytes);
        // None of the refused calls, nor the failed open, may leave the object or the file in a
        // state that prevents a normal open.
        QVERIFY(store.openStore(path, secret("pw")));
        QCOMPARE(store.record(1), (QList<QByteArray>{"a", "b"}));
    }

    // An @ stands for the temporary folder, whose path is known only when the test runs; other
    // paths are relative to it, as it is the current directory.
    void paths_data() {
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("onDisk");
        QTest::newRow("no extension gets .edb") << u"a"_s << u"a.edb"_s << u"a.edb"_s;
        QTest::newRow("opened without extension") << u"a.edb"_s << u"a"_s << u"a.edb"_s;
        QTest::newRow("another extension is kept") << u"b.dat"_s << u"b.dat"_s << u"b.dat"_s;
        // The dot belongs to the folder, so the file name c counts as having no extension and
        // still gets .edb.
        QTest::newRow("dot in a folder name only") << u"x.d/c"_s << u"x.d/c.edb"_s << u"x.d/c.edb"_s;
        QTest::newRow("relative, opened absolute") << u"sub/d"_s << u"@/sub/d.edb"_s << u"sub/d.edb"_s;
        QTest::newRow("absolute, opened relative") << u"@/e"_s << u"e"_s << u"e.edb"_s;
        QTest::newRow("chinese file name") << u"张三data"_s << u"张三data.edb"_s << u"张三data.edb"_s;
    }
    void paths() {
        QFETCH(QString, created);
        QFETCH(QString, opened);
        QFETCH(QString, onDisk);
        QTemporaryDir dir;
        const CurrentDirectory cwd(dir.path());
        QDir(dir.path()).mkpath(u"sub"_s);
        QDir(dir.path()).mkpath(u"x.d"_s);
        created.replace(u"@"_s, dir.path());
        opened.replace(u"@"_s, dir.path());
        RecordStore store;
        QVERIFY(store.createStore(created, textFields(1)));
        QVERIFY(QFileInfo::exists(dir.filePath(onDisk)));
        // The name as given exists on disk only if it had an extension: creating "a" makes a.edb
        // and no file "a" beside it.
        QCOMPARE(QFileInfo::exists(QDir(dir.path()).absoluteFilePath(created)), !QFileInfo(created).suffix().isEmpty());
        QVERIFY(store.openStore(opened, SecretBytes()));
        // Closed by the spelling it was created with, although it was opened by another.
        QVERIFY(store.closeStore(created));
        // A bare name stands for .edb and no other extension, so "b" does not find b.dat.
        if (onDisk.endsWith(u".dat"_s)) {
            QCOMPARE(store.openStore(u"b"_s, SecretBytes()).error(), StoreError::Missing);
        }
    }

    void createStore_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QList<FieldDefinition>>("definitions");
        QTest::addColumn<QList<QByteArray>>("names"); // the store's fields; empty when creation must fail
        QTest::addColumn<StoreError>("error");
        const QByteArray longest(16, 'n');
        // old.edb is protected by a password, yet creating over it asks for none, and the new
        // store opens with the empty one.
        QTest::newRow("replaces a store with records") << u"old.edb"_s << QList<FieldDefinition>{{"new", kText, 5}}
                                                       << QList<QByteArray>{"new"} << StoreError::None;
        QTest::newRow("replaces a file of another kind")
            << u"text.edb"_s << QList<FieldDefinition>{{"x", kText, 1}} << QList<QByteArray>{"x"} << StoreError::None;
        // The list ends at the first empty name, and what follows is not even checked: the last
        // definition repeats a name and has width 0, either of which would be refused in front of
        // the end.
        QTest::newRow("stops at the first empty name")
            << u"new.edb"_s << QList<FieldDefinition>{{"a", kText, 1}, {"b", kText, 1024}, {"", 0, 0}, {"a", kText, 0}}
            << QList<QByteArray>{"a", "b"} << StoreError::None;
        QTest::newRow("sixteen-byte name") << u"new.edb"_s << QList<FieldDefinition>{{longest, kText, 8}}
                                           << QList<QByteArray>{longest} << StoreError::None;
        // The second bytes are 'A' and 'a'. Folding case byte by byte would take these two
        // characters for the same name; only single-byte letters may be folded.
        QTest::newRow("characters differing in a trail byte's case")
            << u"new.edb"_s << QList<FieldDefinition>{{hex("8141"), kText, 8}, {hex("8161"), kText, 8}}
            << QList<QByteArray>{hex("8141"), hex("8161")} << StoreError::None;
        QTest::newRow("seventeen-byte name") << u"old.edb"_s << QList<FieldDefinition>{{longest + 'x', kText, 8}}
                                             << QList<QByteArray>{} << StoreError::InvalidArgument;
        // The rows that fail aim at a store that exists, so that the test can see it survive the
        // refusal unchanged.
        QTest::newRow("names equal but for case")
            << u"old.edb"_s << QList<FieldDefinition>{{"Name", kText, 8}, {"nAME", kText, 8}} << QList<QByteArray>{}
            << StoreError::InvalidArgument;
        QTest::newRow("width 0") << u"old.edb"_s << QList<FieldDefinition>{{"a", kText, 0}} << QList<QByteArray>{}
                                 << StoreError::InvalidArgument;
        QTest::newRow("width 8193") << u"old.edb"_s << QList<FieldDefinition>{{"a", kText, 8193}} << QList<QByteArray>{}
                                    << StoreError::InvalidArgument;
        QTest::newRow("type 0") << u"old.edb"_s << QList<FieldDefinition>{{"a", 0, 8}} << QList<QByteArray>{}
                                << StoreError::InvalidArgument;
        QTest::newRow("type 13") << u"old.edb"_s << QList<FieldDefinition>{{"a", 13, 8}} << QList<QByteArray>{}
                                 << StoreError::InvalidArgument;
        // The very first name is empty, so the list ends before it holds a field.
        QTest::newRow("no fields") << u"old.edb"_s << QList<FieldDefinition>{{"", kText, 8}} << QList<QByteArray>{}
                                   << StoreError::InvalidArgument;
        // text.edb is a plain file, so no file can be made beneath it.
        QTest::newRow("folder path is a file") << u"text.edb/new.edb"_s << QList<FieldDefinition>{{"a", kText, 8}}
                                               << QList<QByteArray>{} << StoreError::Io;
    }
    void createStore() {
        QFETCH(QString, target);
        QFETCH(QList<FieldDefinition>, definitions);
        QFETCH(QList<QByteArray>, names);
        QFETCH(StoreError, error);
        QTemporaryDir dir;
        QVERIFY(makeStore(dir.filePath(u"old.edb"_s), textFields(3), {{"a", "b", "c"}, {"d"}}, "pw"));
        QVERIFY(writeFile(dir.filePath(u"text.edb"_s), "not a store"));
        const QString path = dir.filePath(target);
        // Empty where the target does not exist yet or cannot be read; a refused creation must
        // leave it so.
        const QByteArray before = fileBytes(path);

        RecordStore store;
        QCOMPARE(store.createStore(path, definitions).error(), error);
        if (error != StoreError::None) {
            QCOMPARE(fileBytes(path), before);
            return;
        }
        QVERIFY(store.openStore(path, SecretBytes()));
        QCOMPARE(store.recordCount(), 0);
        QList<QByteArray> got;
        for (const FieldDefinition& f : store.fields())
            got.append(f.name);
        QCOMPARE(got, names);
        QCOMPARE(store.fields().constFirst().width, definitions.constFirst().width);
    }

    // The store keeps a current record. Opening puts it on the first record, appending on the new
    // one, and skip moves it on by one. It may step just past the last record, where reads give
    // empty texts and both writes and further skips fail; appending makes a record current again.
    void currentRecordWalk() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"walk.edb"_s);
        QVERIFY(makeStore(path, textFields(2), {}, {}));
        const QByteArray empty = fileBytes(path);
        RecordStore store;
        QVERIFY(store.openStore(path, SecretBytes()));
        // An empty store has no current record to write to; closing it unchanged leaves the file alone.
        QCOMPARE(store.writeField("f1", "x").error(), StoreError::InvalidArgument);
        QVERIFY(!store.skip());
        QVERIFY(store.closeStore());
        QCOMPARE(fileBytes(path), empty);

        QVERIFY(store.openStore(path, SecretBytes()));
        for (const char* text : {"one", "two", "three"}) {
            QVERIFY(store.appendBlankRecord());
            QVERIFY(store.writeField("f2", text));
        }
        // An unknown field name is refused even though there is a current record.
        QCOMPARE(store.writeField("f3", "x").error(), StoreError::InvalidArgument);
        QVERIFY(store.closeStore());
        QVERIFY(store.openStore(path, SecretBytes()));
        QList<QByteArray> walked;
        // The third skip succeeds as well: it leaves the last record for the place after it, where
        // the checks below begin.
        for (int i = 0; i < store.recordCount(); ++i) {
            walked.append(store.readField("f2"));
            QVERIFY(store.skip());
        }
        QCOMPARE(walked, (QList<QByteArray>{"one", "two", "three"}));
        QCOMPARE(store.readField(2), QByteArray());
        QVERIFY(!store.skip());
        QVERIFY(!store.writeField("f2", "past the end"));
        // A longer text after a shorter one and back, often enough that the room of replaced texts is
        // reclaimed: only the last text stays, and the other records keep theirs.
        QVERIFY(store.appendBlankRecord());
        // Odd steps write 32 bytes and even ones a single byte, so 40000 * 33 bytes, some 1.3
        // million, pass through a field 32 wide. The last step, 79999, is odd and 79999 % 26 is
        // 23, so 32 times 'x' must remain.
        constexpr int writes = 80000;
        for (int i = 0; i < writes; ++i)
            QVERIFY(store.writeField("f1", QByteArray(i % 2 ? 32 : 1, char('a' + i % 26))));
        QVERIFY(store.closeStore());
        QVERIFY(store.openStore(path, SecretBytes()));
        QCOMPARE(allRecords(store),
                 (QList<QList<QByteArray>>{
                     {{}, "one"}, {{}, "two"}, {{}, "three"}, {QByteArray(32, char('a' + (writes - 1) % 26)), {}}}));
    }

    // Deleted records stay, marked, until purged; purging keeps the records added since.
    void deleteAndPurge() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"del.edb"_s);
        QVERIFY(makeStore(path, textFields(1), {{"a"}, {"b"}, {"c"}}, "pw"));
        RecordStore store;
        QVERIFY(store.openStore(path, secret("pw")));
        QVERIFY(store.deleteAllRecords());
        // Marking is not removing: the three records are still counted, both now and after the
        // store has been closed and opened again.
        QCOMPARE(store.recordCount(), 3);
        QVERIFY(store.closeStore());
        QVERIFY(store.openStore(path, secret("pw")));
        QCOMPARE(store.recordCount(), 3);
        QVERIFY(store.appendRecord({"kept"}));
        // Removes the three marked before the close, which shows that the marks were stored in the
        // file, and keeps the one added since.
        QVERIFY(store.purgeDeleted());
        QCOMPARE(store.recordCount(), 1);
        // No record is chosen here, so purging must leave the current record on one that still
        // exists.
        QCOMPARE(store.readField(1), QByteArray("kept"));
        QVERIFY(store.closeStore());
        QVERIFY(store.openStore(path, secret("pw")));
        QCOMPARE(allRecords(store), (QList<QList<QByteArray>>{{"kept"}}));
        QVERIFY(store.deleteAllRecords());
        QVERIFY(store.purgeDeleted());
        QCOMPARE(store.recordCount(), 0);
        QVERIFY(store.closeStore());
        QVERIFY(store.openStore(path, secret("pw")));
        QCOMPARE(store.recordCount(), 0);
    }

    // Opening a second store makes it the current one and leaves the first open in the background.
    // Calls without a path act on the current store; closeStore with a path can reach either.
    void severalStoresOneCurrent() {
        QTemporaryDir dir;
        const QString a = dir.filePath(u"a.edb"_s);
        const QString b = dir.filePath(u"b.edb"_s);
        QVERIFY(makeStore(a, textFields(1), {{"a1"}}, "pa"));
        QVERIFY(makeStore(b, {{"name", kText, 8}, {"other", kText, 8}}, {{"b1", "b2"}}, "pb"));
        RecordStore store;
        QVERIFY(store.openStore(a, secret("pa")));
        QVERIFY(store.openStore(b, secret("pb")));
        QCOMPARE(store.readField("name"), QByteArray("b1"));
        QVERIFY(store.writeField("other", "changed"));
        QVERIFY(store.closeStore(a)); // not the current one: b stays current
        QCOMPARE(store.readField(2), QByteArray("changed"));
        // Closes b, the current store. With a closed before it, none is left to become current.
        QVERIFY(store.closeStore());
        QCOMPARE(store.recordCount(), 0);
        QVERIFY(store.openStore(a, secret("pa")));
        QCOMPARE(store.readField(1), QByteArray("a1"));
        // The change made to b came through its own close, unaffected by the closing of a in
        // between.
        QVERIFY(store.openStore(b, secret("pb")));
        QCOMPARE(store.record(1), (QList<QByteArray>{"b1", "changed"}));
    }

    // A new password replaces the old; a close after writes re-seals under a fresh nonce with the same salt,
    // a close without changes does not touch the file.
    void passwordAndResealing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"pw.edb"_s);
        QVERIFY(makeStore(path, textFields(1), {{"x"}}, "first"));
        const QByteArray first = fileBytes(path);
        RecordStore store;
        QVERIFY(store.openStore(path, secret("first")));
        QVERIFY(store.closeStore());
        QCOMPARE(fileBytes(path), first);

        QVERIFY(store.openStore(path, secret("first")));
        QVERIFY(store.writeField("f1", "y"));
        QVERIFY(store.closeStore());
        const QByteArray resealed = fileBytes(path);
        // The same salt and password give the same key, so the nonce has to differ: sealing two
        // contents under one key and one nonce would break the protection XChaCha20-Poly1305
        // gives.
        QCOMPARE(resealed.sliced(kSaltAt, kNonceAt - kSaltAt), first.sliced(kSaltAt, kNonceAt - kSaltAt));
        QVERIFY(resealed.sliced(kNonceAt, kNonceEnd - kNonceAt) != first.sliced(kNonceAt, kNonceEnd - kNonceAt));

        QVERIFY(store.openStore(path, secret("first")));
        // A cost of 1 TiB is beyond the bound and is refused as an argument, before the password
        // is changed; the store stays open for the valid call that follows.
        QCOMPARE(store.setStorePassword(secret("second"), KdfCost{1, 1ULL << 40}).error(), StoreError::InvalidArgument);
        QVERIFY(store.setStorePassword(secret("second")));
        QVERIFY(store.closeStore());
        // A new password comes with a new salt, unlike the close after a mere write above.
        QVERIFY(fileBytes(path).sliced(kSaltAt, kNonceAt - kSaltAt) != first.sliced(kSaltAt, kNonceAt - kSaltAt));
        // The refused open keeps nothing open, so the same object can open the file with the new
        // password next.
        QCOMPARE(store.openStore(path, secret("first")).error(), StoreError::WrongPasswordOrDamaged);
        QVERIFY(store.openStore(path, secret("second")));
        QCOMPARE(store.readField(1), QByteArray("y"));
    }

private:
    // A member and not a local, so it is in place before the first test and lasts until the test
    // object is destroyed.
    CheapKdfCost m_cost;
};

QTEST_GUILESS_MAIN(TestRecordStore)
#include "TestRecordStore.moc"
