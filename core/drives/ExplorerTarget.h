// ExplorerTarget: the folder of the disk that the explorer commands may hand to the file
// manager for a recorded folder.
//
// The recorded path comes from the catalogue, which is untrusted: its names may hold "..",
// separators or lead through symbolic links. The target is therefore resolved on the disk
// as it is now (links and ".." followed, names turned back into their bytes) and accepted
// only when it is an existing folder at or below the resolved root of the drive.
#pragma once

#include <QString>
#include <optional>

namespace korvane {

// The resolved folder for `recorded` ("c:\windows\system", or "c:\" for the root) on the
// drive whose root folder is `root`; nullopt, with the reason in *why, when it is not an
// existing folder inside the root.
std::optional<QString> explorerFolder(const QString &root, const QString &recorded, QString *why = nullptr);

} // namespace korvane
