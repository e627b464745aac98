#include "session/Session.h"

void Session::clear() {
    for (QByteArray& password : passwordCache)
        wipe(password);
    passwordCache.clear();
    entryKey = SecretBytes();
    wipe(currentAccount);
    currentAccount.clear();
}
