/*
 * Hands out one Session, built on the first call.
 */
#include "app/Session.h"

Session& session() {
    static Session state;
    return state;
}
