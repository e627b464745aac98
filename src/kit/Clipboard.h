#pragma once

#include <QString>

// Puts text on the clipboard as plain text, replacing its content. A secret carries the desktop's hint that
// keeps it out of clipboard history, and is cleared after the configured delay (and when the program ends)
// if the clipboard still holds exactly it. The clear waits on the application's QTimer "clipboardClear".
void copyToClipboard(const QString& text, bool secret = false);
int setClipboardClearDelay(int milliseconds); // for tests; returns the delay replaced
// What the end of the run does: clears the last copied secret if the clipboard still holds exactly it.
void clearCopiedSecret();
