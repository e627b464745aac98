#pragma once

#include "exchange/CsvExchange.h"
#include "kit/SkinnedWindow.h"

#include <QList>
#include <QStringList>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;

// Asks which column of a CSV file of no known layout fills which entry field: a preview of the file's first
// rows and one column chooser per field and one for the notes (备注), started from a guess, and whether the
// first row is data rather than the columns' names. The column chosen for the password shows MaskText in the
// preview, and so does one that looks like passwords until it is chosen for another field.
class CsvMappingWindow : public SkinnedWindow {
    Q_OBJECT
public:
    // The preview shows at most this many columns.
    static constexpr qsizetype PreviewColumns = 50;

    // header: the file's column names; preview: its first data rows, as many cells as the header.
    CsvMappingWindow(const QStringList& header, const QList<QStringList>& preview, const CsvExchange::ColumnMap& guess);

    // The choosers' current choice.
    CsvExchange::ColumnMap chosenMap() const;

    // Shows the window modally until the user confirms (the choice) or cancels or closes it (nothing).
    static std::optional<CsvExchange::ColumnMap> ask(const QStringList& header, const QList<QStringList>& preview,
                                                     const CsvExchange::ColumnMap& guess);

signals:
    void confirmed(const CsvExchange::ColumnMap& map);
    void cancelled();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showPreview();

    QStringList m_header;
    QList<QStringList> m_preview;
    QTableWidget* m_previewTable;
    std::array<QComboBox*, Fields::kShownCount> m_choosers{}; // the shown fields' in the grid's order
    QComboBox* m_notesChooser;                                // the column kept as the entries' notes
    QCheckBox* m_firstRowIsData;
    QPushButton* m_confirmButton;
    QPushButton* m_cancelButton;
    bool m_answered = false;
};
