// ServerObjects: Korvane's side of the utility library Quillon2.
//
// At start-up (step 1) StartServerObjects loads the library by its soname (libQuillon2.so.2),
// which the loader finds through the program's RUNPATH: beside the program in the build tree,
// in ../lib/korvane once installed. It registers it (its DllRegisterServer, which names the
// file that was loaded; the result is ignored) and creates the four objects SrvForm,
// SrvFile, SrvString and SrvSystem through the registry by their identifiers
// "Quillon2.Form", "Quillon2.File", "Quillon2.String", "Quillon2.System". The objects are
// held by the application context (AppContext::server) from then until
// ReleaseServerObjects at the final release of the program.
//
// The helpers below call the library's members by name on those objects. They raise
// platform::com::AutomationError when a member fails or the objects do not exist, except
// RegisterFileType, which never reports a failure. Main thread only.
#pragma once

#include "core/app/AppContext.h"

#include <QString>

class QWidget;

namespace korvane {

// The library Korvane uses: its soname in `folder`; when `folder` is "", its soname in the
// folder of the program or in the private library folder beside it (where the RUNPATH points),
// else the soname alone for the loader to find.
QString serverLibraryPath(const QString &folder = QString());

// Registers the library in `folder` (where the loader finds it when "") and creates the four
// objects into `objects`. False, with the reason in *error and no object kept, when the
// library cannot be loaded or an object cannot be created.
bool StartServerObjects(ServerObjects &objects, QString *error, const QString &folder = QString());
void ReleaseServerObjects(ServerObjects &objects);

QString MakeFullName(const ServerObjects &server, const QString &directory, const QString &file);
QString ExtractPath(const ServerObjects &server, const QString &path);
QString ExtractName(const ServerObjects &server, const QString &path);
QString GetTempFileName(const ServerObjects &server);
bool UpdateKey(const ServerObjects &server, uint32_t root, const QString &key, const QString &name,
               const QString &value);
QString SystemDirectory(const ServerObjects &server);
int OSType(const ServerObjects &server);
// Form.Center and Form.RemoveSysMenu on a Qt window, through a WindowObject.
void CenterWindow(const ServerObjects &server, QWidget *window);
void RemoveSysMenu(const ServerObjects &server, QWidget *window);

// The program's own path for the association: its folder and file name joined by MakeFullName.
QString ProgramPath(const ServerObjects &server);

// Writes the four HKEY_CLASSES_ROOT keys of the file-type association through UpdateKey:
// "." + ext -> ext + "file"; ext + "file" -> description; ext + "file\DefaultIcon" -> the icon
// library in the system folder, "," and the icon index; ext + "file\shell\open\command" ->
// the quoted program path and " %1". Failures are not reported.
void RegisterFileType(const ServerObjects &server, const QString &programPath, const QString &extension,
                      const QString &description, int iconIndex);

} // namespace korvane
