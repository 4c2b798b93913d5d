#pragma once

#include <QString>

class PelkoApp;

// Walks every page in a wide and a narrow window and saves one PNG per page into folder.
// Answers the number of images written.
int savePageScreenshots(PelkoApp& app, const QString& folder);
