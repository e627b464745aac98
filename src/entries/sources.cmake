velkaro_core(Fields.cpp CodeInNotes.cpp EntryTable.cpp FieldWidths.cpp TableSnapshot.cpp TableActions.cpp CategorySort.cpp CategoryChecks.cpp TableEdit.cpp)
velkaro_ui(EntryGrid.cpp EntryTableDelegate.cpp TableHistory.cpp)
