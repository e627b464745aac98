/*
 * Copies three columns of the table into one buffer, finds the rows whose passwords have a
 * problem, and words the findings for the user. The constructor fills m_cells and m_rows, and the
 * accessors cut their views out of them. run reduces the rows to distinct passwords, estimates and
 * looks up these, then carries the results back to rows through distinctOf. describe reads
 * category and account again by row number, so a finding must go to the object whose run made it.
 */
#include "passwords/PasswordHealth.h"

#include "entries/EntryTable.h"
#include "passwords/LeakedPasswordList.h"
#include "passwords/PasswordStrength.h"
#include "text/Codepage.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <thread>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

// Copies nothing: the result is valid only as long as the bytes under v.
std::string_view sv(QByteArrayView v) {
    return std::string_view(v.data(), size_t(v.size()));
}

struct Estimate {
    int score = 0;
    bool weak = false;
    QString reason;
    QString guessTime;
};

// zxcvbn takes from a fraction of a millisecond to a few for a long password: the distinct passwords are
// shared out to a few threads, each taking the next one not yet taken.
std::vector<Estimate> estimateAll(const std::vector<QByteArrayView>& passwords, PasswordHealth::Control& control) {
    // Sized before any thread starts, so the vector never reallocates and each thread writes only
    // to elements it took; no lock is needed.
    std::vector<Estimate> estimates(passwords.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // next++ gives each index to exactly one thread. cancel is read between passwords, so an
        // estimate under way is finished first, and slots not reached keep their defaults.
        for (size_t i = next++; i < passwords.size() && !control.cancel; i = next++) {
            const PasswordStrength s = PasswordStrength::of(passwords[i]);
            estimates[i] = {s.score(), s.isWeak(), s.reason(), s.guessTime()};
            ++control.done;
        }
    };
    // hardware_concurrency may return 0 for unknown, hence the max. The calling thread is the one
    // subtracted: 16 cores give 7 helpers, one core gives none.
    const unsigned helpers = std::min(std::max(1u, std::thread::hardware_concurrency()), 8u) - 1;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < helpers && passwords.size() > 64; ++t)
        threads.emplace_back(work);
    work();
    // The helpers use this function's locals by reference, so they must end before it returns.
    for (std::thread& t : threads)
        t.join();
    return estimates;
}

} // namespace

PasswordHealth::PasswordHealth(const EntryTable& table) {
    const int n = table.rowCount();
    // The real passwords, shown or hidden.
    auto passwordOf = [&](int row) { return table.storedText(row, Field::Password); };
    // The first pass only adds up sizes, so that the buffer is allocated once. The second must
    // meet the same texts, so the table must not change while the constructor runs.
    qsizetype total = 0;
    for (int row = 1; row <= n; ++row)
        total += table.storedText(row, Field::Category).size() + table.storedText(row, Field::Account).size() +
                 passwordOf(row).size();
    m_cells = SecretBytes(size_t(total));
    m_rows.reserve(size_t(n));
    qsizetype at = 0;
    auto put = [&](QByteArrayView text) {
        // An empty view may hold a null pointer, which memcpy does not allow even for zero bytes.
        if (!text.isEmpty())
            std::memcpy(m_cells.data() + at, text.data(), size_t(text.size()));
        at += text.size();
        return text.size();
    };
    for (int row = 1; row <= n; ++row) {
        Row r;
        // With texts of 4, 5 and 8 bytes at offset 0, the account starts at 4, the password at 9
        // and the next row at 17.
        r.offset = at;
        r.categorySize = put(table.storedText(row, Field::Category));
        r.accountSize = put(table.storedText(row, Field::Account));
        r.passwordSize = put(passwordOf(row));
        m_rows.push_back(r);
    }
}

// row must lie in 1..rows(). The view points into m_cells and must not outlive this object.
QByteArrayView PasswordHealth::category(int row) const {
    const Row& r = m_rows[size_t(row - 1)];
    return m_cells.view().sliced(r.offset, r.categorySize);
}

QByteArrayView PasswordHealth::account(int row) const {
    const Row& r = m_rows[size_t(row - 1)];
    return m_cells.view().sliced(r.offset + r.categorySize, r.accountSize);
}

QByteArrayView PasswordHealth::password(int row) const {
    const Row& r = m_rows[size_t(row - 1)];
    return m_cells.view().sliced(r.offset + r.categorySize + r.accountSize, r.passwordSize);
}

PasswordHealth::Report PasswordHealth::run(Control& control, LeakedPasswordList* leaks) const {
    Report report;
    report.rows = rows();
    const bool checkLeaks = leaks && leaks->isOpen();

    // Distinct non-empty passwords, in the order of their first rows.
    std::vector<QByteArrayView> distinct;
    std::vector<std::vector<int>> rowsOf;
    {
        // The keys are views into m_cells, so grouping makes no further copy of a password.
        std::unordered_map<std::string_view, size_t> index;
        index.reserve(m_rows.size());
        for (int row = 1; row <= report.rows; ++row) {
            const QByteArrayView p = password(row);
            if (p.isEmpty())
                continue;
            // distinct.size() is the index a new password is about to get; a known one keeps its
            // old index. Passwords a, b, a in rows 1 to 3 give distinct {a, b} and rowsOf {{1, 3},
            // {2}}.
            const auto [it, added] = index.try_emplace(sv(p), distinct.size());
            if (added) {
                distinct.push_back(p);
                rowsOf.emplace_back();
            }
            rowsOf[it->second].push_back(row);
        }
    }
    report.distinctPasswords = int(distinct.size());
    control.done = 0;
    // One step per estimate and one per lookup: 50 distinct passwords make 100 steps with a list,
    // 50 without.
    control.total = qint64(distinct.size()) * (checkLeaks ? 2 : 1);

    const std::vector<Estimate> estimates = estimateAll(distinct, control);
    std::vector<qint64> seen(distinct.size(), 0);
    if (checkLeaks) {
        report.leaksChecked = true;
        for (size_t i = 0; i < distinct.size() && !control.cancel; ++i) {
            seen[i] = leaks->timesSeen(distinct[i]);
            // A negative count means the lookup failed. It is set to 0 so that it yields no Leaked
            // finding, and the remaining passwords are still tried.
            if (seen[i] < 0) {
                report.leakListFailed = true;
                seen[i] = 0;
            }
            ++control.done;
        }
    }
    // Must come before the findings are built, as estimates and seen may be only partly filled.
    if (control.cancel) {
        report.cancelled = true;
        return report;
    }

    // Indexed by row from 1, so slot 0 is unused; -1 marks a row with an empty password.
    std::vector<int> distinctOf(m_rows.size() + 1, -1);
    for (size_t i = 0; i < rowsOf.size(); ++i) {
        for (int row : rowsOf[i])
            distinctOf[size_t(row)] = int(i);
    }
    // The reference holds only until the next add, which may move the vector's elements.
    auto add = [&](int row, Reason reason) -> Finding& {
        Finding& f = report.findings.emplace_back();
        f.row = row;
        f.reason = reason;
        return f;
    };
    // One pass per reason keeps the findings in the order of Reason; a row can appear under
    // several.
    for (int row = 1; row <= report.rows; ++row) {
        if (password(row).isEmpty())
            add(row, Reason::Empty);
    }
    for (int row = 1; row <= report.rows; ++row) {
        const int d = distinctOf[size_t(row)];
        if (d >= 0 && estimates[size_t(d)].weak) {
            const Estimate& e = estimates[size_t(d)];
            Finding& f = add(row, Reason::Weak);
            f.score = e.score;
            f.weakReason = e.reason;
            f.guessTime = e.guessTime;
        }
    }
    for (int row = 1; row <= report.rows; ++row) {
        // Without the first test, a row with both texts empty would count as a match.
        if (!password(row).isEmpty() && password(row) == account(row))
            add(row, Reason::SameAsAccount);
    }
    for (int row = 1; row <= report.rows; ++row) {
        if (!password(row).isEmpty() && password(row) == category(row))
            add(row, Reason::SameAsCategory);
    }
    for (const std::vector<int>& group : rowsOf) {
        if (group.size() < 2)
            continue;
        ++report.reusedGroups;
        for (int row : group) {
            Finding& f = add(row, Reason::Reused);
            f.group = report.reusedGroups;
            f.groupSize = int(group.size());
        }
    }
    for (int row = 1; row <= report.rows; ++row) {
        const int d = distinctOf[size_t(row)];
        if (d >= 0 && seen[size_t(d)] > 0)
            add(row, Reason::Leaked).timesSeen = seen[size_t(d)];
    }
    return report;
}

QString PasswordHealth::describe(const Finding& f) const {
    QString line = u"第 %1 行"_s.arg(f.row);
    const QString category = Codepage::toUnicode(this->category(f.row));
    const QString account = Codepage::toUnicode(this->account(f.row));
    if (!category.isEmpty() || !account.isEmpty())
        line += u" "_s + category + u" / "_s + account;
    line += u"："_s;
    switch (f.reason) {
    case Reason::Empty:
        return line + u"密码为空"_s;
    case Reason::Weak:
        // The two-argument arg fills both places at once, so a "%2" inside the reason would not be
        // replaced.
        return line + u"密码太弱（%1，猜中约需%2）"_s.arg(f.weakReason, f.guessTime);
    case Reason::SameAsAccount:
        return line + u"密码与账号相同"_s;
    case Reason::SameAsCategory:
        return line + u"密码与账号类别相同"_s;
    case Reason::Reused:
        return line + u"与另外 %1 行使用同一个密码（第 %2 组）"_s.arg(f.groupSize - 1).arg(f.group);
    case Reason::Leaked:
        return line + u"密码在泄露列表中出现过 %1 次"_s.arg(f.timesSeen);
    }
    return line;
}

QString PasswordHealth::summary(const Report& report) {
    if (report.cancelled)
        return u"检查已取消。"_s;
    // One slot per value of Reason, indexed by its number; a seventh reason needs a larger array.
    int count[6] = {};
    for (const Finding& f : report.findings)
        ++count[int(f.reason)];
    QString text = u"共检查 %1 行"_s.arg(report.rows);
    if (report.findings.empty()) {
        text += u"，没有发现问题"_s + (report.leaksChecked ? u"，泄露列表中也没有这些密码。"_s : u"。"_s);
    } else {
        QStringList parts;
        auto part = [&](Reason reason, const QString& words) {
            if (const int n = count[int(reason)]; n > 0)
                parts.append(words.arg(n));
        };
        part(Reason::Empty, u"空密码 %1 行"_s);
        part(Reason::Weak, u"弱密码 %1 行"_s);
        part(Reason::SameAsAccount, u"与账号相同 %1 行"_s);
        part(Reason::SameAsCategory, u"与类别相同 %1 行"_s);
        // Groups of 2 and 3 rows read as 2 groups, 5 rows in all.
        if (report.reusedGroups > 0)
            parts.append(u"重复使用 %1 组共 %2 行"_s.arg(report.reusedGroups).arg(count[int(Reason::Reused)]));
        if (report.leaksChecked && count[int(Reason::Leaked)] == 0)
            parts.append(u"泄露列表中没有这些密码"_s);
        part(Reason::Leaked, u"在泄露列表中 %1 行"_s);
        text += u"："_s + parts.join(u"，"_s);
        text += u"。双击一行可在表格中选中它。"_s;
    }
    if (report.leakListFailed)
        text += u"泄露列表读取出错，部分密码没有对照。"_s;
    return text;
}
