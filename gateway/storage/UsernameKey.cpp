/*
 * Lower-cases by way of QString, so letters beyond ASCII fold too.
 */
#include "storage/UsernameKey.h"

#include <QString>

std::string usernameKey(const std::string& username) {
    return QString::fromStdString(username).toLower().toStdString();
}
