#include <QtGlobal>

#ifdef Q_OS_WIN

#include "autotype/WindowsKeyboard.h"

#include "vault/SecretBytes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeySequence>
#include <QThread>
#include <QTimer>

#include <windows.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kHotKeyId = 0x5641; // any number of the program's own
constexpr DWORD kKeyDelayMs = 10;

// The last foreground window of another program, kept by the hook (which has no context of its own).
HWND g_previous = nullptr;

void CALLBACK foregroundChanged(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (window && pid != GetCurrentProcessId())
        g_previous = window;
}

bool sendAll(std::vector<INPUT>& inputs) {
    const UINT sent = SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    SecureZeroMemory(inputs.data(), inputs.size() * sizeof(INPUT));
    return sent == inputs.size();
}

UINT virtualKeyOf(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return UINT(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + UINT(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    default:
        return 0;
    }
}

} // namespace

WindowsKeyboard::WindowsKeyboard() {
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, foregroundChanged, 0, 0,
                             WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
}

WindowsKeyboard::~WindowsKeyboard() {
    setShortcut(QString());
    if (m_hook)
        UnhookWinEvent(static_cast<HWINEVENTHOOK>(m_hook));
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

DesktopKeyboard::WindowId WindowsKeyboard::activeWindow() {
    return WindowId(reinterpret_cast<quintptr>(GetForegroundWindow()));
}

QString WindowsKeyboard::windowTitle(WindowId window) {
    HWND hwnd = reinterpret_cast<HWND>(quintptr(window));
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0)
        return {};
    std::wstring title(std::size_t(length) + 1, L'\0');
    GetWindowTextW(hwnd, title.data(), length + 1);
    return QString::fromWCharArray(title.c_str(), length);
}

bool WindowsKeyboard::activate(WindowId window) {
    HWND hwnd = reinterpret_cast<HWND>(quintptr(window));
    if (IsIconic(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    return SetForegroundWindow(hwnd) != 0;
}

DesktopKeyboard::WindowId WindowsKeyboard::previousWindow() {
    return WindowId(reinterpret_cast<quintptr>(g_previous));
}

bool WindowsKeyboard::keyboardHeldElsewhere() {
    // The secure desktop (a credential prompt, the lock screen) is not ours to open.
    HDESK desk = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (!desk)
        return true;
    CloseDesktop(desk);
    return false;
}

bool WindowsKeyboard::waitForKeysReleased(int limitMs) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        bool held = false;
        for (int vk = 0x08; vk <= 0xFE && !held; ++vk)
            held = (GetAsyncKeyState(vk) & 0x8000) != 0 && vk != VK_LBUTTON && vk != VK_RBUTTON;
        if (!held)
            return true;
        if (waited.elapsed() >= limitMs)
            return false;
        QThread::msleep(10);
    }
}

bool WindowsKeyboard::typeText(QByteArrayView utf8) {
    m_error.clear();
    QString text = QString::fromUtf8(utf8);
    bool typed = true;
    // One UTF-16 unit per key event: a character beyond the first plane goes as its two halves.
    for (QChar unit : std::as_const(text)) {
        std::vector<INPUT> inputs(2);
        for (INPUT& input : inputs) {
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = unit.unicode();
            input.ki.dwFlags = KEYEVENTF_UNICODE;
        }
        inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        typed = sendAll(inputs) && typed;
        Sleep(kKeyDelayMs);
    }
    text.fill(u' ');
    if (!typed)
        m_error = u"有些按键被系统拦下了（可能是一个以管理员身份运行的窗口）。"_s;
    return typed;
}

bool WindowsKeyboard::pressKey(Key key) {
    std::vector<INPUT> inputs(2);
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key == Key::Tab ? VK_TAB : VK_RETURN;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return sendAll(inputs);
}

void WindowsKeyboard::pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool WindowsKeyboard::setShortcut(const QString& text) {
    m_error.clear();
    const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (m_registered)
        UnregisterHotKey(nullptr, kHotKeyId);
    m_registered = false;
    if (keys.isEmpty())
        return true;
    const QKeyCombination combination = keys[0];
    const UINT vk = virtualKeyOf(combination.key());
    UINT modifiers = MOD_NOREPEAT;
    if (combination.keyboardModifiers() & Qt::ControlModifier)
        modifiers |= MOD_CONTROL;
    if (combination.keyboardModifiers() & Qt::AltModifier)
        modifiers |= MOD_ALT;
    if (combination.keyboardModifiers() & Qt::ShiftModifier)
        modifiers |= MOD_SHIFT;
    if (combination.keyboardModifiers() & Qt::MetaModifier)
        modifiers |= MOD_WIN;
    if (!vk || !RegisterHotKey(nullptr, kHotKeyId, modifiers, vk)) {
        m_error = u"这个快捷键已被其他程序占用。"_s;
        return false;
    }
    m_registered = true;
    return true;
}

bool WindowsKeyboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_HOTKEY || msg->wParam != kHotKeyId)
        return false;
    QMetaObject::invokeMethod(
        this, [this] { shortcutPressed(); }, Qt::QueuedConnection);
    return true;
}

#endif
