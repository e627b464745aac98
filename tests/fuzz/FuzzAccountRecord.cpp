// Any bytes as the two credential fields of an account record ("密码" and "密钥"), split at the first zero
// byte. The parser must refuse what is malformed and never accept a cost outside the bound; a credential
// that parses must not open under a wrong password, and one sealed here must open with its own.

#include "FuzzCheck.h"
#include "accounts/AccountRecord.h"
#include "vault/Sodium.h"

#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!sodiumReady())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    AccountRecord::Credential credential;
    credential.verifier = (split < 0 ? input : input.first(split)).toByteArray();
    credential.sealedKey = split < 0 ? QByteArray() : input.sliced(split + 1).toByteArray();

    const auto parsed = AccountRecord::parse(credential);
    if (parsed) {
        FUZZ_CHECK(parsed->cost.acceptable());
        FUZZ_CHECK(parsed->salt.size() == crypto_pwhash_SALTBYTES && !parsed->sealed.isEmpty());
        // Opening costs one derivation at the credential's own cost: only the cheapest are tried, so the
        // search keeps its pace.
        if (parsed->cost == KdfCost::minimal())
            FUZZ_CHECK(!AccountRecord::open("bob", SecretBytes(QByteArrayView("not-the-password")), credential));
    }

    // The parser reads back what the sealer writes, for a name and password taken from the input.
    static int round = 0;
    if (++round % 64 == 0) {
        const QByteArray name = input.first(std::min<qsizetype>(input.size(), 20)).toByteArray();
        const SecretBytes password{input};
        SecretBytes key(AccountRecord::kEntryKeyBytes);
        randombytes_buf(key.data(), key.size());
        const quint64 epoch = size;
        const auto sealed = AccountRecord::seal(name, password, key, epoch, KdfCost::minimal());
        FUZZ_CHECK(sealed);
        const auto back = AccountRecord::parse(*sealed);
        FUZZ_CHECK(back && back->epoch == epoch && !back->legacy && back->cost == KdfCost::minimal());
        const auto opened = AccountRecord::open(name, password, *sealed);
        FUZZ_CHECK(opened && *opened == key);
        FUZZ_CHECK(!AccountRecord::open(name + 'x', password, *sealed));
    }
    return 0;
}
