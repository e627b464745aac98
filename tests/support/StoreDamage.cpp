#include "StoreDamage.h"

#include "BuildSettings.h"

#include <QtEndian>
#include <QtTest>

namespace {

// Offsets of the header fields (format 3) a crafted file changes.
constexpr int kVersionAt = 8;
constexpr int kOpsAt = 12; // 16 bits: passes, then 16 bits of lanes
constexpr int kLanesAt = 14;
constexpr int kMemAt = 16;

template <typename T> std::function<QByteArray(QByteArray)> setting(int at, T value) {
    return [at, value](QByteArray bytes) {
        qToLittleEndian<T>(value, bytes.data() + at);
        return bytes;
    };
}

// A cost that only one bound refuses: the rest at the least Argon2id allows (8 KiB for each lane).
QByteArray withCost(QByteArray bytes, quint16 passes, quint16 lanes, quint64 memoryBytes = 0) {
    qToLittleEndian<quint16>(passes, bytes.data() + kOpsAt);
    qToLittleEndian<quint16>(lanes, bytes.data() + kLanesAt);
    qToLittleEndian<quint64>(memoryBytes ? memoryBytes : 8 * 1024 * quint64(lanes), bytes.data() + kMemAt);
    return bytes;
}

QByteArray flipped(QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes[at] ^ 1);
    return bytes;
}

} // namespace

const QList<StoreDamage>& storeDamages() {
    // The bound on passes, lanes and memory is a few times the build's, whatever the other settings; one pass
    // at one KiB past the memory bound stays within the bound on their product.
    constexpr quint16 kPassesPastBound = quint16(4 * BuildSettings::kdfOpsLimit + 1);
    constexpr quint16 kLanesPastBound = quint16(4 * BuildSettings::kdfLanes + 1);
    constexpr quint64 kMemoryPastBound = 4 * BuildSettings::kdfMemLimitKiB * 1024 + 1024;
    static const QList<StoreDamage> damages = {
        {"an empty file", [](QByteArray) { return QByteArray(); }, StoreError::WrongPasswordOrDamaged, true},
        {"some other file", [](QByteArray) { return QByteArray("name--password--\r\n").repeated(20); },
         StoreError::WrongPasswordOrDamaged, true},
        {"a later format", setting<quint16>(kVersionAt, 5), StoreError::WrongPasswordOrDamaged, true},
        {"absurd memory cost", setting<quint64>(kMemAt, 1ULL << 40), StoreError::WrongPasswordOrDamaged, true},
        {"absurd passes and lanes", setting<quint32>(kOpsAt, 0xFFFFFFFFu), StoreError::WrongPasswordOrDamaged, true},
        // Memory enough for every lane, so only their number is out of bounds.
        {"absurd lane count",
         [](QByteArray bytes) {
             qToLittleEndian<quint16>(0xFFFF, bytes.data() + kLanesAt);
             qToLittleEndian<quint64>(8 * 1024 * 0xFFFF, bytes.data() + kMemAt);
             return bytes;
         },
         StoreError::WrongPasswordOrDamaged, true},
        {"one pass more than the bound", [](QByteArray bytes) { return withCost(bytes, kPassesPastBound, 1); },
         StoreError::WrongPasswordOrDamaged, true},
        {"one lane more than the bound", [](QByteArray bytes) { return withCost(bytes, 1, kLanesPastBound); },
         StoreError::WrongPasswordOrDamaged, true},
        {"one KiB more memory than the bound", [](QByteArray bytes) { return withCost(bytes, 1, 1, kMemoryPastBound); },
         StoreError::WrongPasswordOrDamaged, true},
        {"below the minimum cost", setting<quint16>(kOpsAt, 0), StoreError::WrongPasswordOrDamaged, true},
        {"no lane", setting<quint16>(kLanesAt, 0), StoreError::WrongPasswordOrDamaged, true},
        {"a byte of the body changed", [](QByteArray bytes) { return flipped(bytes, bytes.size() - 40); },
         StoreError::WrongPasswordOrDamaged, false},
        {"a byte in the middle changed", [](QByteArray bytes) { return flipped(bytes, bytes.size() / 2); },
         StoreError::WrongPasswordOrDamaged, false},
        {"cut short",
         [](QByteArray bytes) {
             bytes.chop(30);
             return bytes;
         },
         StoreError::WrongPasswordOrDamaged, false},
        {"a byte added", [](QByteArray bytes) { return bytes + '\0'; }, StoreError::WrongPasswordOrDamaged, false},
    };
    return damages;
}

void addStoreDamageRows() {
    QTest::addColumn<StoreDamage>("damage");
    for (const StoreDamage& damage : storeDamages())
        QTest::newRow(damage.name) << damage;
}
