#pragma once

#include "entries/Entry.h"

#include <QList>
#include <QString>

class EntryTable;

// A cell longer than its field's width (Fields::Spec::bytes), which a save would cut.
struct OverlongCell {
    int row; // from 1, as the table counts
    Field field;
};

// The cells longer than their field, row by row; entries[0] stands for row firstRow.
QList<OverlongCell> overlongCells(const EntryList& entries, int firstRow = 1);
// Every cell cut to its field's width at the last whole character.
void cutToFieldWidths(EntryList& entries);
// The same for the rows of a table; row 1 stands for row firstRow.
QList<OverlongCell> overlongCells(const EntryTable& table, int firstRow = 1);
void cutToFieldWidths(EntryTable& table);
// A question naming the cells ("第3行“密码”"), at most the first few of them, and what going on does.
QString overlongCellsQuestion(const QList<OverlongCell>& cells);
