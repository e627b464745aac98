#include "autotype/X11Keyboard.h"

#include "vault/SecretBytes.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeySequence>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
extern "C" {
#include <xdo.h>
}

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Between two faked keys, as a fast typist; some programs drop keys that come closer.
constexpr useconds_t kKeyDelay = 12000;
// How long characters stay on their spare keys after the last of them is typed.
constexpr int kKeepBoundMs = 1500;

xdo_t* xdoOf(void* xdo) {
    return static_cast<xdo_t*>(xdo);
}

KeySym keysymOf(char32_t c) {
    if (c == U'\n')
        return XK_Return;
    if (c == U'\t')
        return XK_Tab;
    if ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff))
        return KeySym(c);
    return KeySym(0x01000000 | c);
}

// The grab's error, caught instead of Xlib's default handler, which ends the program.
int g_grabError = 0;
int catchError(Display*, XErrorEvent* event) {
    g_grabError = event->error_code;
    return 0;
}

// The Qt key of a sequence as a keysym.
KeySym keysymOfKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return XK_0 + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return XK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space:
        return XK_space;
    case Qt::Key_Insert:
        return XK_Insert;
    case Qt::Key_Home:
        return XK_Home;
    case Qt::Key_End:
        return XK_End;
    case Qt::Key_PageUp:
        return XK_Prior;
    case Qt::Key_PageDown:
        return XK_Next;
    default:
        return key > 0x20 && key < 0x7f ? KeySym(key) : NoSymbol;
    }
}

} // namespace

std::unique_ptr<X11Keyboard> X11Keyboard::open() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XQueryExtension(display, "XTEST", &major, &event, &error)) {
        XCloseDisplay(display);
        return nullptr;
    }
    (void)minor;
    return std::unique_ptr<X11Keyboard>(new X11Keyboard(display));
}

X11Keyboard::X11Keyboard(Display* display)
    : m_display(display), m_xdo(xdo_new_with_opened_display(display, nullptr, 0)), m_root(DefaultRootWindow(display)) {
    // The active window's changes, to know the window the user came from.
    XSelectInput(m_display, m_root, PropertyChangeMask);
    XFlush(m_display);
    m_events = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_events, &QSocketNotifier::activated, this, &X11Keyboard::readEvents);
    m_releaseBound = new QTimer(this);
    m_releaseBound->setSingleShot(true);
    m_releaseBound->setInterval(kKeepBoundMs);
    connect(m_releaseBound, &QTimer::timeout, this, &X11Keyboard::releaseBoundKeys);
    m_previous = 0;
    if (const WindowId active = activeWindow(); active && !ownWindow(active))
        m_previous = active;
}

X11Keyboard::~X11Keyboard() {
    releaseBoundKeys();
    ungrab();
    xdo_free(xdoOf(m_xdo));
    XCloseDisplay(m_display);
}

void X11Keyboard::readEvents() {
    bool shortcut = false;
    bool activeChanged = false;
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == m_root &&
            event.xproperty.atom == XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False))
            activeChanged = true;
        else if (event.type == KeyPress && m_shortcutCode && event.xkey.keycode == m_shortcutCode &&
                 (event.xkey.state & ~(LockMask | Mod2Mask)) == m_shortcutModifiers)
            shortcut = true;
        else if (event.type == MappingNotify)
            XRefreshKeyboardMapping(&event.xmapping);
    }
    if (activeChanged)
        if (const WindowId active = activeWindow(); active && !ownWindow(active))
            m_previous = active;
    // Not from inside the reading: what the shortcut starts reads this connection again.
    if (shortcut)
        QMetaObject::invokeMethod(
            this, [this] { shortcutPressed(); }, Qt::QueuedConnection);
}

void X11Keyboard::readLater() {
    // A round trip reads what the server sent meanwhile into Xlib's queue, where the socket no longer shows it.
    QMetaObject::invokeMethod(this, &X11Keyboard::readEvents, Qt::QueuedConnection);
}

bool X11Keyboard::ownWindow(WindowId window) {
    return xdo_get_pid_window(xdoOf(m_xdo), Window(window)) == int(getpid());
}

DesktopKeyboard::WindowId X11Keyboard::activeWindow() {
    Window window = 0;
    if (xdo_get_active_window(xdoOf(m_xdo), &window) != XDO_SUCCESS) {
        int revert = 0;
        XGetInputFocus(m_display, &window, &revert);
        if (window == PointerRoot)
            window = 0;
    }
    return window;
}

QString X11Keyboard::windowTitle(WindowId window) {
    if (!window)
        return {};
    unsigned char* name = nullptr;
    int length = 0, type = 0;
    if (xdo_get_window_name(xdoOf(m_xdo), Window(window), &name, &length, &type) != XDO_SUCCESS || !name)
        return {};
    // _NET_WM_NAME is UTF-8; the older WM_NAME read as UTF-8 too where it holds ASCII, as most do.
    QString title = QString::fromUtf8(reinterpret_cast<const char*>(name), length);
    XFree(name);
    return title;
}

bool X11Keyboard::activate(WindowId window) {
    if (!window)
        return false;
    // Without a window manager that takes requests for the focus, the focus is set directly.
    const bool asked = xdo_activate_window(xdoOf(m_xdo), Window(window)) == XDO_SUCCESS ||
                       xdo_focus_window(xdoOf(m_xdo), Window(window)) == XDO_SUCCESS;
    XFlush(m_display);
    return asked;
}

DesktopKeyboard::WindowId X11Keyboard::previousWindow() {
    readEvents();
    return m_previous;
}

bool X11Keyboard::keyboardHeldElsewhere() {
    const int grabbed = XGrabKeyboard(m_display, m_root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (grabbed == GrabSuccess) {
        XUngrabKeyboard(m_display, CurrentTime);
        XFlush(m_display);
        return false;
    }
    return grabbed == AlreadyGrabbed || grabbed == GrabFrozen;
}

bool X11Keyboard::waitForKeysReleased(int limitMs) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        bool held = false;
        for (char byte : keys)
            held = held || byte != 0;
        if (!held)
            return true;
        if (waited.elapsed() >= limitMs)
            return false;
        QThread::msleep(10);
    }
}

bool X11Keyboard::bindKeys(const QList<unsigned long>& keysyms) {
    int first = 0, last = 0;
    XDisplayKeycodes(m_display, &first, &last);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(m_display, KeyCode(first), last - first + 1, &perCode);
    if (!map)
        return false;
    QList<unsigned char> spare;
    for (int code = first; code <= last && spare.size() < keysyms.size(); ++code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(code - first) * perCode + i] == NoSymbol;
        if (empty)
            spare.append(static_cast<unsigned char>(code));
    }
    XFree(map);
    if (spare.size() < keysyms.size())
        return false;
    QList<KeySym> same(perCode);
    for (qsizetype i = 0; i < keysyms.size(); ++i) {
        // On every level of the key, so that no modifier held or locked changes what it gives.
        same.fill(keysyms[i]);
        XChangeKeyboardMapping(m_display, spare[i], perCode, same.data(), 1);
        m_bound.append({spare[i], keysyms[i]});
    }
    // The change is made and announced to every program before the first key of it comes, and a program that
    // reads the mapping only when it handles a key finds it unchanged until well after the last one.
    XSync(m_display, False);
    readEvents();
    pause(50);
    return true;
}

void X11Keyboard::releaseBoundKeys() {
    m_releaseBound->stop();
    if (m_bound.isEmpty())
        return;
    int perCode = 0;
    KeySym* one = XGetKeyboardMapping(m_display, m_bound.first().code, 1, &perCode);
    if (one)
        XFree(one);
    QList<KeySym> none(std::max(perCode, 1), NoSymbol);
    for (const Bound& bound : std::as_const(m_bound))
        XChangeKeyboardMapping(m_display, bound.code, int(none.size()), none.data(), 1);
    m_bound.clear();
    XSync(m_display, False);
}

bool X11Keyboard::typeText(QByteArrayView utf8) {
    m_error.clear();
    m_releaseBound->stop();
    QString text = QString::fromUtf8(utf8);
    QList<uint> characters = text.toUcs4();
    text.fill(u' ');

    // Which characters no key gives yet (those bound before and still bound count as given).
    xdo_t* fresh = xdo_new_with_opened_display(m_display, nullptr, 0);
    QList<KeySym> missing;
    auto onAKey = [this](KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        if (!code)
            return false;
        // Only the plain and shifted levels: xdo reaches no other without a binding of its own.
        return XkbKeycodeToKeysym(m_display, code, 0, 0) == keysym ||
               XkbKeycodeToKeysym(m_display, code, 0, 1) == keysym;
    };
    for (uint c : std::as_const(characters)) {
        const KeySym keysym = keysymOf(c);
        bool bound = false;
        for (const Bound& b : std::as_const(m_bound))
            bound = bound || b.keysym == keysym;
        if (!bound && !onAKey(keysym) && !missing.contains(keysym))
            missing.append(keysym);
    }
    if (!missing.isEmpty() && !bindKeys(missing)) {
        xdo_free(fresh);
        characters.fill(0);
        m_error = u"键盘上没有足够的空闲按键来输入这些字符。"_s;
        return false;
    }

    bool typed = true;
    QByteArray run; // characters a key gives as the keyboard is, typed by xdo as they come
    auto typeRun = [&] {
        if (run.isEmpty())
            return;
        typed = xdo_enter_text_window(fresh, CURRENTWINDOW, run.constData(), kKeyDelay) == XDO_SUCCESS && typed;
        wipe(run);
        run.clear();
    };
    for (uint c : std::as_const(characters)) {
        const KeySym keysym = keysymOf(c);
        const Bound* bound = nullptr;
        for (const Bound& b : std::as_const(m_bound))
            if (b.keysym == keysym)
                bound = &b;
        if (!bound) {
            const char32_t one = c;
            QString piece = QString::fromUcs4(&one, 1);
            run += piece.toUtf8();
            piece.fill(u' ');
            continue;
        }
        typeRun();
        charcodemap_t key{};
        key.key = wchar_t(c);
        key.code = bound->code;
        key.symbol = keysym;
        typed = xdo_send_keysequence_window_list_do(fresh, CURRENTWINDOW, &key, 1, True, nullptr, kKeyDelay) ==
                    XDO_SUCCESS &&
                typed;
        typed = xdo_send_keysequence_window_list_do(fresh, CURRENTWINDOW, &key, 1, False, nullptr, kKeyDelay) ==
                    XDO_SUCCESS &&
                typed;
    }
    typeRun();
    characters.fill(0);
    XSync(m_display, False);
    xdo_free(fresh);
    if (!m_bound.isEmpty())
        m_releaseBound->start();
    readLater();
    if (!typed)
        m_error = u"有些按键没有能够发送出去。"_s;
    return typed;
}

bool X11Keyboard::pressKey(Key key) {
    const char* name = key == Key::Tab ? "Tab" : "Return";
    const bool sent = xdo_send_keysequence_window(xdoOf(m_xdo), CURRENTWINDOW, name, kKeyDelay) == XDO_SUCCESS;
    XSync(m_display, False);
    readLater();
    return sent;
}

void X11Keyboard::pause(int ms) {
    // The program's own windows go on painting meanwhile.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void X11Keyboard::ungrab() {
    if (!m_shortcutCode)
        return;
    for (unsigned int extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XUngrabKey(m_display, m_shortcutCode, m_shortcutModifiers | extra, m_root);
    XSync(m_display, False);
    m_shortcutCode = 0;
    m_shortcutModifiers = 0;
}

bool X11Keyboard::setShortcut(const QString& text) {
    m_error.clear();
    const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
    ungrab();
    if (keys.isEmpty())
        return true;
    const QKeyCombination combination = keys[0];
    const KeySym keysym = keysymOfKey(combination.key());
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(m_display, keysym);
    if (!code) {
        m_error = u"这个键在本机的键盘上找不到。"_s;
        return false;
    }
    unsigned int modifiers = 0;
    const Qt::KeyboardModifiers held = combination.keyboardModifiers();
    if (held & Qt::ControlModifier)
        modifiers |= ControlMask;
    if (held & Qt::AltModifier)
        modifiers |= Mod1Mask;
    if (held & Qt::ShiftModifier)
        modifiers |= ShiftMask;
    if (held & Qt::MetaModifier)
        modifiers |= Mod4Mask;
    XSync(m_display, False);
    g_grabError = 0;
    XErrorHandler before = XSetErrorHandler(catchError);
    // The same key with Caps Lock or Num Lock on is the same shortcut to the user.
    for (unsigned int extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(m_display, code, modifiers | extra, m_root, False, GrabModeAsync, GrabModeAsync);
    XSync(m_display, False);
    XSetErrorHandler(before);
    m_shortcutCode = code;
    m_shortcutModifiers = modifiers;
    if (g_grabError) {
        ungrab();
        m_error = u"这个快捷键已被其他程序占用。"_s;
        return false;
    }
    return true;
}
