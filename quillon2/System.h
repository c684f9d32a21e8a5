// System: the registry, ending the session, the system's version and folders, and starting
// a program and waiting for it. No state.
//
// The registry is the per-user one of platform/registry. The session members ask systemd
// (systemctl, loginctl, found on PATH, never asking for a password) and report false when it
// refuses or is not there. OSVersion and OSBuild come from the kernel release; OSType is 4,
// none of the three Windows family numbers. WindowsDirectory is /etc, SystemDirectory /usr/lib.
#pragma once

#include "quillon2/ServerObject.h"

namespace quillon2 {

class System final : public ServerObject {
public:
    System();

    static constexpr int32_t kOsType = 4;

    static bool updateKey(uint32_t root, const QString &key, const QString &name, const QString &value);
    static bool getKeyValue(uint32_t root, const QString &key, const QString &name, Variant &keyVal);
    static bool deleteKey(uint32_t root, const QString &key);
    // Option as the session members compute it: 0 log off, 1 shut down, 2 reboot, 8 power
    // off, plus 4 to force.
    static bool endSession(int option);
    // Starts the program and waits for it to end; returns at once when it cannot be started.
    // The exit status, or -1 when nothing ran.
    static int shellAndWait(const QString &commandLine);
    static QString osVersion();
    static int32_t osBuild();
    static QString osCsdVersion();
};

} // namespace quillon2
