// A whole session in a process of its own, which then looks for its entries' passwords in its own memory.
// It registers an account, saves entries under it, logs in through the login window, reads the entries into
// the main window and shows its passwords, closes every window as the user ends the run, and scans every
// readable mapping of /proc/self/mem for each password in the code page, UTF-8 and UTF-16.
//
//   MemoryChild <run folder>
//
// Prints one line "found <form> <password number>" per hit, then "scanned <bytes>"; exit status 0 when it
// ran to the end (whatever it found).

#include "accounts/AccountStore.h"
#include "accounts/LoginWindow.h"
#include "app/WindowSet.h"
#include "kit/MessageBoxEx.h"
#include "kit/WindowEffect.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "text/Codepage.h"
#include "vault/RunDirectory.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The passwords are kept only masked (each byte XORed), so that the scan's own needles are not what it
// finds.
constexpr char kMask = 0x5a;

struct Needle {
    QByteArray masked;
    const char* form;
    int number;
};

QByteArray masked(QByteArrayView bytes) {
    QByteArray out = bytes.toByteArray();
    for (char& c : out)
        c = char(c ^ kMask);
    return out;
}

QByteArray utf16(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    return bytes;
}

// Where bytes[0..n) holds the masked needle, unmasked.
bool holdsAt(const char* bytes, const QByteArray& needle) {
    for (qsizetype k = 0; k < needle.size(); ++k)
        if (char(bytes[k] ^ kMask) != needle[k])
            return false;
    return true;
}

qint64 scan(const QList<Needle>& needles) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    const int mem = ::open("/proc/self/mem", O_RDONLY);
    if (mem < 0)
        return -1;
    qint64 scanned = 0;
    QByteArray chunk;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2 || !parts[1].startsWith('r'))
            continue;
        const QList<QByteArray> range = parts[0].split('-');
        const quint64 from = range.value(0).toULongLong(nullptr, 16), to = range.value(1).toULongLong(nullptr, 16);
        // A sanitizer's shadow and the like: huge, reserved, never written by the program.
        if (to <= from || to - from > (quint64(1) << 30))
            continue;
        chunk.resize(qsizetype(to - from));
        const ssize_t got = ::pread(mem, chunk.data(), std::size_t(to - from), off_t(from));
        if (got <= 0)
            continue;
        scanned += got;
        for (const Needle& n : needles) {
            const char first = char(n.masked[0] ^ kMask);
            for (qsizetype i = 0; i + n.masked.size() <= got; ++i) {
                i = qsizetype(
                    static_cast<const char*>(std::memchr(chunk.constData() + i, first, std::size_t(got - i))) -
                    chunk.constData());
                if (i < 0 || i + n.masked.size() > got)
                    break;
                if (holdsAt(chunk.constData() + i, n.masked)) {
                    std::printf("found %s %d\n", n.form, n.number);
                    break;
                }
            }
        }
    }
    sodium_memzero(chunk.data(), std::size_t(chunk.size()));
    ::close(mem);
    return scanned;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    RunDirectory::set(QString::fromLocal8Bit(argv[1]));
    KdfCost::setDefault(KdfCost::minimal());
    setWindowEffectDuration(0);

    // Passwords made for this run, so no other program holds them; each with Chinese characters, so that its
    // code-page form differs from its UTF-8 one and a hit names the buffer kind it came from.
    QList<Needle> needles;
    EntryList entries;
    {
        QRandomGenerator random(QRandomGenerator::global()->generate());
        for (int number = 1; number <= 2; ++number) {
            QString password = number == 1 ? QStringLiteral("口令") : QStringLiteral("秘钥");
            for (int i = 0; i < 14; ++i)
                password.append(QChar(u'a' + char16_t(random.bounded(26))));
            QByteArray inCodepage = Codepage::fromUnicode(password);
            needles.append({masked(inCodepage), "code-page", number});
            needles.append({masked(password.toUtf8()), "UTF-8", number});
            needles.append({masked(utf16(password)), "UTF-16", number});
            Entry entry;
            entry[Field::Category] = cp(u"邮箱");
            entry[Field::Account] = "user" + QByteArray::number(number);
            entry[Field::Password] = inCodepage;
            entries.append(entry);
            wipe(inCodepage);
            password.fill(u' ');
        }
    }
    AccountStore::ensureAccountStore();
    SecretBytes key;
    if (!AccountStore::addAccount("bob", SecretBytes(QByteArrayView("login-pw-1")), &key) ||
        !EntryStore::saveEntries("bob", key, entries))
        return 3;
    for (Entry& entry : entries)
        wipe(entry[Field::Password]);
    entries.clear();
    key = SecretBytes();

    {
        WindowSet windows;
        LoginWindow* login = windows.loadLoginWindow();
        login->findChild<QLineEdit*>(QStringLiteral("编辑框EX_账户"))->setText(QStringLiteral("bob"));
        login->findChild<QLineEdit*>(QStringLiteral("编辑框EX_密码"))->setText(QStringLiteral("login-pw-1"));
        (void)setMessagePresenter([](const MessageRequest&) { return 1; });
        login->login();
        MainWindow* mainWindow = windows.mainWindow();
        if (!mainWindow)
            return 4;
        mainWindow->findChild<QPushButton*>(QStringLiteral("按钮EX1读取"))->click();
        // Passwords shown, and the window drawn, so that the grid has made its display texts of them.
        mainWindow->findChild<QCheckBox*>(QStringLiteral("选择框EX1显示密码"))->setChecked(false);
        (void)mainWindow->grab();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::processEvents();
        windows.destroyAll();
        windows.session().clear();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    const qint64 scanned = scan(needles);
    std::printf("scanned %lld\n", static_cast<long long>(scanned));
    std::fflush(stdout);
    return scanned > 0 ? 0 : 5;
}
