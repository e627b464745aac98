#pragma once

#include "vault/SecretBytes.h"

#include <QByteArray>

// The state that lives for the whole run. The program's shell owns the one instance and hands it to the
// windows that read or write it.
struct Session {
    // The account name exactly as typed at the successful login (or the name just registered), in the
    // code page. Names the entry store and the account whose password is changed.
    QByteArray currentAccount;
    // The account's entry key, unwrapped by the login password; the entry store opens only with it.
    SecretBytes entryKey;

    // Wipes and forgets all of it, as the run ends.
    void clear();
};
