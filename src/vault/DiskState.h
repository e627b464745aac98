#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// What a file held when it was last looked at: nothing (missing), or the bytes of a digest of its content.
// Two states are equal when the file was missing both times or held the same bytes both times, so a file
// replaced by an identical copy has not changed, and one put back from an older copy has.
class DiskState {
public:
    DiskState() = default; // missing
    // The file as it is now. Something there that cannot be read (a folder, no right to read it) equals only
    // another such state: nothing is known of its content, and a save over it fails anyway.
    static DiskState of(const QString& path);
    // The state a file holding these bytes has.
    static DiskState ofBytes(QByteArrayView bytes);

    bool isMissing() const { return m_kind == Kind::Missing; }
    // The digest of the content; empty when missing or unreadable.
    QByteArray digest() const { return m_digest; }
    bool operator==(const DiskState& other) const = default;

private:
    enum class Kind { Missing, Present, Unreadable };
    Kind m_kind = Kind::Missing;
    QByteArray m_digest;
};
