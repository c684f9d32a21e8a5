// AppState: the state of one run that the windows and commands share: names, language, the
// current file, the search flags and the settings.
//
// Part of the application context (AppContext.h), which lives from the entry procedure to
// the end of the program. Front ends (the windows, korvane-cli) read and write it on the
// main thread only.
#pragma once

#include "core/common/Settings.h"

#include <QString>

namespace korvane {

struct AppState {
    QString AppName;        // text 2, loaded before the language is known: always "Korvane"
    int LanguageOffset = 0; // language of this run
    int LanguageNext = 0;   // language chosen in the options, saved at exit
    QString CurrentFile;    // full path of the open catalogue, "" when none
    bool Searching = false;
    bool SearchOpen = false;
    Settings settings;
};

// Records `path` as state.CurrentFile, makes its folder the current directory (errors
// ignored), and returns the window caption: AppName, or AppName + " - " + the file name in
// lower case with a capital first letter.
QString SetCurrentFile(AppState &state, const QString &path);

// The caption part of SetCurrentFile, without side effects.
QString captionFor(const QString &appName, const QString &path);

// "1.21.0001": major.minor.revision, the revision with four digits.
QString versionLabel();

} // namespace korvane
