// AppContext: what the parts of one run of the program share.
//
// Made once by each front end (the windowed start-up in ui/app, korvane-cli's main) and
// handed down by reference to whatever needs it; it outlives every window and command that
// holds it. It owns the state of the run, the prompt seam, the open catalogue, the drive
// table over the user's settings, the name-index cache and the utility server's objects.
// Windows that only the windowed program has (the property sheets, the browser's hooks) are
// not here: ui/app owns them. Main thread only.
#pragma once

#include "core/app/AppState.h"
#include "core/common/UserPrompt.h"
#include "platform/component/ObjectRef.h"

#include <memory>

namespace platform {
class DriveTable;
}

namespace korvane {

class Catalogue;

namespace search {
class NameIndexCache;
}

// The utility library's four objects, SrvForm, SrvFile, SrvString and SrvSystem. Empty until
// the windowed start-up creates them (ui/common/ServerObjects.h); korvane-cli has none.
struct ServerObjects {
    platform::com::ObjectRef SrvForm, SrvFile, SrvString, SrvSystem;
};

class AppContext {
public:
    AppContext();
    ~AppContext();
    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;

    AppState state;
    ServerObjects server;

    // Every question to the user goes through it; front ends and tests install theirs.
    PromptSeam &prompt() { return m_prompt; }
    Catalogue &catalogue() { return *m_catalogue; }
    const Catalogue &catalogue() const { return *m_catalogue; }
    // The name index of the open catalogue; forgotten when the catalogue closes.
    search::NameIndexCache &nameIndexes() { return *m_nameIndexes; }

    // The drive table over the user's settings file, made on first use; or the table set.
    platform::DriveTable &drives();
    // Uses `table` (borrowed, or nullptr for the user's again) as the drive table.
    void setDrives(platform::DriveTable *table) { m_drives = table; }

private:
    struct UserDrives;

    PromptSeam m_prompt; // before the catalogue, which asks through it
    std::unique_ptr<search::NameIndexCache> m_nameIndexes;
    std::unique_ptr<Catalogue> m_catalogue;
    std::unique_ptr<UserDrives> m_userDrives;
    platform::DriveTable *m_drives = nullptr;
};

} // namespace korvane
