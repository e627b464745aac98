/*
 * Resets the session's key and account name, wiping the name's bytes before clear() drops them.
 */
#include "session/Session.h"

void Session::clear() {
    entryKey = SecretBytes();
    wipe(currentAccount);
    currentAccount.clear();
}
