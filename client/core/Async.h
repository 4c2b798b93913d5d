#pragma once

#include <QCoro/QCoroTask>

// Starts work without waiting for it. A failure escaping the task is logged, never lost silently.
void launch(QCoro::Task<> task, const char* what);
