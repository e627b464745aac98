// Any bytes as the settings file "M配置.ini": the three entries the program reads, then one write of a
// value taken from the input. A write that succeeds must read back as written and leave the other two
// entries as they read before; a read never fails loudly, whatever the file holds.

#include "FuzzSupport.h"

#include "session/SettingsFile.h"

#include <QFile>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    useScratchRunDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    writeWhole(SettingsFile::path(), input);

    const QList<QByteArray> keys{SettingsFile::rememberAccountKey(), SettingsFile::accountKey(),
                                 SettingsFile::autorunKey()};
    QList<QByteArray> before;
    for (const QByteArray& key : keys) {
        before.append(SettingsFile::readValue(key));
        FUZZ_CHECK(SettingsFile::isYes(before.last()) == (before.last() == SettingsFile::yes()));
    }

    // The value written is the account name a user might type: up to 20 bytes of the input's tail, without
    // the line breaks and zero bytes the file cannot hold.
    const qsizetype which = size ? data[0] % keys.size() : 0;
    QByteArray value = input.last(std::min<qsizetype>(input.size(), 20)).toByteArray();
    value.replace('\r', ' ').replace('\n', ' ').replace('\0', ' ');
    const QByteArray fileBefore = input.toByteArray();
    if (!SettingsFile::writeValue(keys[which], value)) {
        QFile file(SettingsFile::path());
        FUZZ_CHECK(file.open(QIODevice::ReadOnly) && file.readAll() == fileBefore);
        return 0;
    }
    for (qsizetype k = 0; k < keys.size(); ++k)
        FUZZ_CHECK(SettingsFile::readValue(keys[k]) == (k == which ? value : before[k]));
    return 0;
}
