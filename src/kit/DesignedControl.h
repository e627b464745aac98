#pragma once

#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>

// Gives a control of a window's design its design name, by which tests and automation find it, and its
// designed place in the client coordinates of its parent.
template <class Control> Control* placed(Control* control, const QString& designName, QRect geometry) {
    control->setObjectName(designName);
    control->setGeometry(geometry);
    return control;
}

// Ties an input box to the label that names it: the label's text becomes the box's accessible name, which a
// screen reader says when the box takes the focus.
inline void labelled(QWidget* box, QLabel* label) {
    label->setBuddy(box);
    box->setAccessibleName(label->text());
}
