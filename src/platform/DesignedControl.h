#pragma once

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
