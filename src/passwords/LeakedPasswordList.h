#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

// A list of leaked passwords that the user downloaded: one line per password, the SHA-1 of its UTF-8 text
// in 40 hexadecimal digits, then ":" and how often it was seen, the lines sorted by hash. The list is
// searched on disk, a few short reads a password, and never read whole; nothing leaves the machine.
class LeakedPasswordList {
public:
    enum class Status { Ok, CannotOpen, NotAList };

    // Opens the file and checks that its first and last lines look like the list's, in order.
    Status open(const QString& path);
    bool isOpen() const { return m_file.isOpen(); }

    // How often the password (code-page bytes) was seen: 0 when it is not on the list, 1 for a line without
    // a count. -1 when the file cannot be read any more or a line the search reads is not one of the list's.
    qint64 timesSeen(QByteArrayView password);
    // The same for a hash in upper-case hexadecimal, as sha1Hex gives it.
    qint64 timesSeenHash(QByteArrayView hexHash);

    static QByteArray sha1Hex(QByteArrayView password);

private:
    struct Line {
        qint64 start = -1; // -1: none (the end of the file)
        qint64 next = -1;  // where the following line starts
        QByteArray hash;   // upper case
        qint64 count = 0;
        bool valid = false;
    };
    Line lineAt(qint64 start);
    Line lineAtOrAfter(qint64 offset);
    Line lastLine();

    QFile m_file;
    qint64 m_size = 0;
};
