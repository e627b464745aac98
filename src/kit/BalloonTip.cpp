/*
 * Builds one small label on first use, then refills, moves and shows it again for each later tip,
 * while a single-shot timer owned by the label hides it.
 */
#include "kit/BalloonTip.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace {
constexpr int ShownMs = 1500;
}

BalloonTip::~BalloonTip() {
    // Null once the owner window has destroyed the note, so it is not freed twice.
    delete m_note.data();
}

void BalloonTip::attachBalloonTip(QWidget* control, const QString& defaultText) {
    m_control = control;
    m_defaultText = defaultText;
}

void BalloonTip::showBalloonAt(int screenX, int screenY, const QString& text) {
    if (!m_note) {
        // Owned by the control's window, so it goes with it; a tool tip is its own top-level all the same.
        QWidget* owner = m_control ? m_control->window() : nullptr;
        // The owner is fixed here: attaching another control later does not move an existing note.
        m_note = new QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint);
        m_note->setObjectName(QStringLiteral("气球提示框1"));
        m_note->setWindowTitle(QStringLiteral("提示"));
        m_note->setMargin(6);
        m_note->setStyleSheet(QStringLiteral("QLabel { background: #ffffe1; color: black; border: 1px solid #767676;"
                                             " border-radius: 4px; }"));
        auto* hide = new QTimer(m_note);
        hide->setObjectName(QStringLiteral("hideTimer"));
        hide->setSingleShot(true);
        hide->setInterval(ShownMs);
        QObject::connect(hide, &QTimer::timeout, m_note, &QWidget::hide);
    }
    m_note->setText(text.isEmpty() ? m_defaultText : text);
    m_note->adjustSize();
    m_note->move(screenX, screenY);
    m_note->show();
    m_note->raise();
    // Starting a running timer restarts it: a tip shown again after 1000 ms stays until about 2500
    // ms. The lookup needs the name set at creation.
    m_note->findChild<QTimer*>(QStringLiteral("hideTimer"))->start();
}

QLabel* BalloonTip::shownNote() const {
    return m_note && m_note->isVisible() ? m_note.data() : nullptr;
}
