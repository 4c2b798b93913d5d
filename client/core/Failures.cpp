/*
 * Decodes any exception's what() as UTF-8, matching how Failure encodes it.
 */
#include "core/Failures.h"

QString textForm(const std::exception& error) {
    return QString::fromUtf8(error.what());
}
