#pragma once

#include "kit/SkinnedWindow.h"
#include "passwords/PasswordGenerator.h"
#include "vault/RandomSource.h"
#include "vault/SecretBytes.h"

#include <QPersistentModelIndex>

class EntryTable;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class RandomSource;

// The password generator: random characters or words as chosen, the strength of what it made, and two ways
// out: "复制" copies it as a secret, "使用" hands it over for the password cell of the row it was opened
// for (none when opened without a row: then it can only be copied). While passwords are hidden the new one
// is shown masked too.
class GeneratorWindow : public SkinnedWindow {
    Q_OBJECT
public:
    // row counts from 1; 0 for none. The row is followed while the window is open: "使用" refuses when it
    // has gone from the table meanwhile.
    GeneratorWindow(const EntryTable& table, int row, bool passwordsHidden,
                    RandomSource& random = RandomSource::system());

    const SecretBytes& password() const { return m_password; }
    PasswordGenerator::Options options() const;
    int targetRow() const; // 0 when none, or when the row is gone

public slots:
    void setPasswordsHidden(bool hidden);
    void generate();

signals:
    // "使用": the new password for the password cell of row (from 1).
    void useRequested(int row, const SecretBytes& password);

private:
    void updateControls();
    void useClicked();

    QPersistentModelIndex m_target;
    RandomSource& m_random;
    SecretBytes m_password;
    QRadioButton* m_characters;
    QRadioButton* m_words;
    QSpinBox* m_length;
    QCheckBox* m_upper;
    QCheckBox* m_lower;
    QCheckBox* m_digits;
    QCheckBox* m_symbols;
    QCheckBox* m_avoidLookAlikes;
    QSpinBox* m_wordCount;
    QComboBox* m_separator;
    QLineEdit* m_shown;
    QLabel* m_strength;
    QLabel* m_targetLabel;
    QPushButton* m_use;
};
