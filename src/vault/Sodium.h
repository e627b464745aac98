#pragma once

// libsodium, started once for the whole process on its first use, from whichever thread comes first. False
// when it cannot start: then no key, random byte or guarded block may be had.
bool sodiumReady();
