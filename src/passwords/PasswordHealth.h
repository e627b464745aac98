#pragma once

#include "vault/SecretBytes.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>
#include <vector>

class EntryTable;
class LeakedPasswordList;

// A health check of the table's passwords: the rows whose password is empty, weak (score 0 or 1), equal to
// the row's account or category, used by more than one row, or on a leaked-password list. It works on a copy
// of the three columns taken when it is made (in guarded memory), so it can run on another thread while the
// table goes on changing; each distinct password is estimated once.
class PasswordHealth {
public:
    enum class Reason { Empty, Weak, SameAsAccount, SameAsCategory, Reused, Leaked };
    struct Finding {
        int row = 0; // from 1, in the table as it was copied
        Reason reason = Reason::Empty;
        int group = 0;        // Reused: the group from 1, groups in the order of their first rows
        int groupSize = 0;    // Reused: how many rows share the password
        int score = 0;        // Weak
        QString weakReason;   // Weak: why it is guessable
        QString guessTime;    // Weak
        qint64 timesSeen = 0; // Leaked
    };
    struct Report {
        // By reason in the order of Reason; a group's rows together; otherwise by row.
        std::vector<Finding> findings;
        int rows = 0;
        int distinctPasswords = 0; // not counting the empty one
        int reusedGroups = 0;
        bool leaksChecked = false;
        bool leakListFailed = false; // the list became unreadable during the check
        bool cancelled = false;      // the findings are then incomplete and not shown
    };
    // Shared with the thread that runs the check: it counts work done; cancel stops it soon.
    struct Control {
        std::atomic<bool> cancel{false};
        std::atomic<qint64> done{0};
        std::atomic<qint64> total{0};
    };

    // Copies category, account and real password of every row, whether the table shows it or hides it.
    explicit PasswordHealth(const EntryTable& table);

    int rows() const { return int(m_rows.size()); }
    QByteArrayView category(int row) const; // row from 1
    QByteArrayView account(int row) const;

    // Runs the check (on any thread). leaks may be null; an open list is searched for every distinct password.
    Report run(Control& control, LeakedPasswordList* leaks = nullptr) const;

    // One line of the report for a finding, naming the row by number, category and account; never the
    // password.
    QString describe(const Finding& finding) const;
    static QString summary(const Report& report);

private:
    struct Row {
        qsizetype offset = 0;
        qsizetype categorySize = 0;
        qsizetype accountSize = 0;
        qsizetype passwordSize = 0;
    };
    QByteArrayView password(int row) const;

    SecretBytes m_cells; // every row's three texts, one after the other
    std::vector<Row> m_rows;
};
