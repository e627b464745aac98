#pragma once

class QWidget;

// Animates a window with one of the kit's numbered effects (4, 5, 6) and returns when it is over; the event
// loop keeps running meanwhile. The duration is a build setting; tests set 0 with setWindowEffectDuration.
void playWindowEffect(QWidget* window, int effect);
int setWindowEffectDuration(int milliseconds); // returns the duration replaced
