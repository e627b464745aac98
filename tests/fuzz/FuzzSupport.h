/*
 * Gives fuzz targets a per-process scratch run directory and a way to put raw input on disk,
 * aborting when either cannot be set up.
 */
#pragma once

#include "FuzzCheck.h"

#include "vault/RecordStore.h"
#include "vault/RunDirectory.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// A run directory of the fuzzing process's own, removed when the process ends normally.
inline const QTemporaryDir& scratchFolder() {
    // Created on the first call and shared by all later callers.
    static QTemporaryDir dir;
    return dir;
}

inline void useScratchRunDirectory() {
    if (!scratchFolder().isValid()) {
        std::fputs("no temporary folder\n", stderr);
        std::abort();
    }
    RunDirectory::set(scratchFolder().path());
    KdfCost::setDefault(KdfCost::minimal());
}

inline void writeWhole(const QString& path, QByteArrayView bytes) {
    QFile file(path);
    // Truncating matters because targets reuse one path: 3 bytes written after 10 must leave 3.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), bytes.size()) != bytes.size()) {
        std::fputs("cannot write the scratch file\n", stderr);
        std::abort();
    }
}
