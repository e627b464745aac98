// The main window's save button over a table of 100,000 and 1,000,000 rows, its questions answered at once: the
// time from the click to the end of the save, and the longest the window thread went without running its
// event loop meanwhile (a 5 ms timer on it notes every gap), which is how long the window stood frozen.

#include "accounts/AccountStore.h"
#include "entries/EntryTable.h"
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
        double longestPause = 0;
        for (auto _ : state) {
            QElapsedTimer sinceTick;
            qint64 longest = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
            tick.start(5);
            sinceTick.start();
            save->click();
            longest = std::max(longest, sinceTick.elapsed());
            tick.stop();
            longestPause = std::max(longestPause, double(longest));
        }
        state.counters["longest_pause_ms"] = longestPause;
    }
    setMessagePresenter(before);
    RunDirectory::set(QString());
}

} // namespace

BENCHMARK(BM_SaveButton)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
