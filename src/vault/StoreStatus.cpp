/*
 * Maps each StoreError to a short fixed English text, returned as a pointer to a string literal
 * that the caller must not free.
 */
#include "vault/StoreStatus.h"

const char* storeErrorName(StoreError error) {
    // Without a default label, a compiler can warn when a new enumerator has no case here.
    switch (error) {
    case StoreError::None:
        return "none";
    case StoreError::Missing:
        return "missing";
    case StoreError::WrongPasswordOrDamaged:
        return "wrong password or damaged";
    case StoreError::AlreadyOpen:
        return "already open";
    case StoreError::Io:
        return "I/O";
    case StoreError::NoCurrentStore:
        return "no current store";
    case StoreError::InvalidArgument:
        return "invalid argument";
    case StoreError::NotFound:
        return "not found";
    case StoreError::NotAFile:
        return "not a regular file";
    case StoreError::KeyChanged:
        return "key changed meanwhile";
    case StoreError::NoMemory:
        return "no memory for the key derivation";
    case StoreError::NoThread:
        return "no thread for the key derivation";
    }
    // Reached only by a value that matches no case above.
    return "?";
}
