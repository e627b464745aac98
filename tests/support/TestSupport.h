#pragma once

#include "platform/MessageBoxEx.h"

#include <QList>
#include <QTemporaryDir>

// Records every message the code under test shows and answers each with a chosen button.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    QList<MessageRequest> messages;
    int answer = 1; // the button pressed for every message
};

// A fresh, empty run directory for the duration of a test, with a low store-key cost.
class TestRunDirectory {
public:
    TestRunDirectory();
    ~TestRunDirectory();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// A cheap Argon2id cost for every store and password of a test program.
void useCheapKdfCost();
