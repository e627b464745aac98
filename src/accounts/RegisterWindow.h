#pragma once

#include "kit/SkinnedWindow.h"
#include "vault/SecretBytes.h"
#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

// Makes a new local account and its empty entry store, then announces the new name.
class RegisterWindow : public SkinnedWindow {
    Q_OBJECT
public:
    // What registration needs of the entry stores, which belong to the table: where an account's store
    // lives, and making its empty store (false when it could not be made).
    struct EntryStores {
        std::function<QString(const QByteArray& account)> path;
        std::function<StoreStatus(const QByteArray& account, const SecretBytes& entryKey)> create;
    };
    explicit RegisterWindow(EntryStores entryStores);

    // Runs on the confirm button and on Enter in any of the three edit boxes.
    void registerAccount();

signals:
    // The account is stored; sent after the success message and before its entry store is made, which may
    // still report a failure of its own.
    void registered(const QByteArray& name);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    EntryStores m_entryStores;
    QLineEdit* m_name;
    QLineEdit* m_password;
    QLineEdit* m_confirmation;
    QPushButton* m_confirmButton;
    bool m_closing = false;
};
