#pragma once

#include <QString>

#include <functional>

class QWidget;

// Runs work on a thread of its own while the window stays painted and keeps its input for later, so a long
// read or write neither freezes the frame nor lets a second action start half-way; the window cannot be
// closed meanwhile. Work that is still running after half a second shows text with a busy bar in the middle
// of the window. Returns when work has finished.
// work must not touch widgets or change anything the window's views read. Without a window, work just runs.
void runWhileBusy(QWidget* window, const QString& text, const std::function<void()>& work);

// Whether runWhileBusy is waiting for work: whatever would change what the work reads (a lock that empties the
// table) waits until it is done.
bool busyWorkRunning();
