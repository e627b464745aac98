#pragma once

#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>

#include <functional>

// One way a store file comes to be damaged or crafted: what it does to the file's bytes and how opening the
// file then ends, for every test that opens a store through its own door.
struct StoreDamage {
    const char* name = "";
    std::function<QByteArray(QByteArray bytes)> apply;
    StoreError error = StoreError::WrongPasswordOrDamaged;
    // Refused from the header alone, before any key is derived: no store at all, or a cost no login may be
    // made to pay (a terabyte, billions of passes, thousands of threads).
    bool headerRefused = false;
};
Q_DECLARE_METATYPE(StoreDamage)

// Every damage once.
const QList<StoreDamage>& storeDamages();
// Adds the column "damage" and one row for each damage, named after it.
void addStoreDamageRows();
