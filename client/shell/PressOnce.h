#pragma once

#include <QCoro/QCoroTask>

class QWidget;

// Starts an action that creates or changes something on the gateway from the button that
// asked for it: the button stays disabled until the action ends, so a second press cannot
// send it twice. Keys that trigger the same action check the button's enabled state first.
void launchFrom(QWidget* button, QCoro::Task<> action, const char* what);
