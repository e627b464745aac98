#pragma once

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

// Replaces a file's whole content in one step: the bytes go to a temporary file beside it, which is flushed
// and only then renamed over the target. Any failure (no room, no right, a folder in the way) leaves the old
// file as it was and returns false, with the reason in *error.
bool writeFileAtomically(const QString& path, QByteArrayView bytes, QString* error = nullptr,
                         QFileDevice::Permissions permissions = {});
