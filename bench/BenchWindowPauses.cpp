// The main window's save and import buttons over 100,000 and 1,000,000 rows, every question answered at once:
// the time from the click to the end of the work, and the longest the window thread went without running its
// event loop meanwhile (a 5 ms timer on it notes every gap), which is how long the window stood frozen. The
// import reads Velkaro's own CSV export of the rows into an empty table.

#include "accounts/AccountStore.h"
#include "entries/EntryTable.h"
#include "exchange/CsvExchange.h"
#include "exchange/TextExchange.h"
#include "kit/FileDialogs.h"
#include "kit/MessageBoxEx.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "session/Session.h"
#include "session/UsageFigures.h"
#include "vault/RunDirectory.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <benchmark/benchmark.h>

namespace {

EntryList makeRows(int count) {
    EntryList rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        rows.append({"mail" + n, "user" + n, "Pa55-word!" + n, "138" + n.rightJustified(8, '0'),
                     "user" + n + "@example.com", "11010119900101" + n.rightJustified(4, '0'), "name" + n,
                     "https://site" + n + ".example.com/login"});
    }
    return rows;
}

// Runs click and returns the longest gap between two turns of the window thread's event loop meanwhile, in ms.
qint64 longestPause(const std::function<void()>& click) {
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    tick.start(5);
    sinceTick.start();
    click();
    return std::max(longest, sinceTick.elapsed());
}

void BM_ImportCsvButton(benchmark::State& state) {
    QTemporaryDir dir;
    RunDirectory::set(dir.path());
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    if (!TextExchange::writeFile(path, CsvExchange::exportBytes(makeRows(int(state.range(0)))))) {
        state.SkipWithError("no file");
        return;
    }
    const MessagePresenter before = setMessagePresenter([](const MessageRequest&) { return 1; });
    const FileDialogPresenter dialogs =
        setFileDialogPresenter([&path](const FileDialogRequest&) { return std::optional<QString>(path); });
    Session session;
    session.currentAccount = "bench";
    UsageFigures usage;
    {
        MainWindow window(session, usage);
        window.show();
        QApplication::processEvents();
        auto* import = window.findChild<QPushButton*>(QStringLiteral("按钮EX1导入账号密码"));
        auto* clear = window.findChild<QPushButton*>(QStringLiteral("按钮EX1清除所有"));
        double longest = 0;
        for (auto _ : state) {
            state.PauseTiming();
            clear->click();
            state.ResumeTiming();
            longest = std::max(longest, double(longestPause([import] { import->click(); })));
            if (window.table()->rowCount() != state.range(0))
                state.SkipWithError("rows missing");
        }
        state.counters["longest_pause_ms"] = longest;
    }
    setFileDialogPresenter(dialogs);
    setMessagePresenter(before);
    RunDirectory::set(QString());
}

void BM_SaveButton(benchmark::State& state) {
    QTemporaryDir dir;
    RunDirectory::set(dir.path());
    Session session;
    session.currentAccount = "bench";
    AccountStore::ensureAccountStore();
    if (!AccountStore::addAccount(session.currentAccount, SecretBytes(QByteArrayView("benchpass1")),
                                  &session.entryKey) ||
        !EntryStore::createEntryStore(session.currentAccount, session.entryKey)) {
        state.SkipWithError("no account");
        return;
    }
    const MessagePresenter before = setMessagePresenter([](const MessageRequest&) { return 1; });
    UsageFigures usage;
    {
        MainWindow window(session, usage);
        window.show();
        window.findChild<QCheckBox*>(QStringLiteral("选择框EX1显示密码"))->setChecked(false);
        window.table()->appendEntries(makeRows(int(state.range(0))));
        QApplication::processEvents();
        auto* save = window.findChild<QPushButton*>(QStringLiteral("按钮EX1保存"));
        double longest = 0;
        for (auto _ : state)
            longest = std::max(longest, double(longestPause([save] { save->click(); })));
        state.counters["longest_pause_ms"] = longest;
    }
    setMessagePresenter(before);
    RunDirectory::set(QString());
}

} // namespace

BENCHMARK(BM_SaveButton)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCsvButton)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
