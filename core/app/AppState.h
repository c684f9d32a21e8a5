// AppState: the application-wide state, one instance for the whole process.
//
// Owned by the application core; alive from the entry procedure to the end of the program.
// Front ends (the windows, korvane-cli) read and write it on the main thread only.
#pragma once

#include "core/common/Settings.h"

#include <QString>

namespace korvane {

namespace db { class Database; }

struct AppState {
    QString AppName;        // text 2, loaded before the language is known: always "Korvane"
    int LanguageOffset = 0; // language of this run
    int LanguageNext = 0;   // language chosen in the options, saved at exit
    QString CurrentFile;    // full path of the open catalogue, "" when none
    db::Database *CurrentDatabase = nullptr; // the open catalogue, owned by whoever opened it
    bool Searching = false;
    bool SearchOpen = false;
    Settings settings;
};

AppState &appState();

// Records `path` as CurrentFile, makes its folder the current directory (errors ignored),
// and returns the window caption: AppName, or AppName + " - " + the file name in lower case
// with a capital first letter.
QString SetCurrentFile(const QString &path);

// The caption part of SetCurrentFile, without side effects.
QString captionFor(const QString &appName, const QString &path);

// "1.21.0001": major.minor.revision, the revision with four digits.
QString versionLabel();

} // namespace korvane
