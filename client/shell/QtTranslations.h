#pragma once

class QCoreApplication;

// Loads Qt's own Chinese texts (file pickers, context menus, standard buttons) so they
// match the rest of the interface: from translations/ beside the executable, where
// windeployqt puts them, then from Qt's installed translations. False when none was found;
// Qt's widgets then speak English.
bool installQtTranslations(QCoreApplication& application);
