#pragma once

class QCoreApplication;

// Loads Qt's own Brazilian Portuguese texts (the standard dialogs' buttons, the folder chooser), so
// that they speak the window's language whatever the session's. False when they are not installed;
// the dialogs then stay in English.
bool LoadQtTranslations(QCoreApplication& application);
