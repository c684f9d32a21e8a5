// File: file names and files. No state.
//
// Names use "/" between folders. Exist matches "*" and "?" in the last part of the name and
// finds ordinary files only: not folders, not hidden dot-files. "*.*" matches every name, as
// clients written for the original platform expect. Names that are not UTF-8 come and go in
// the form of platform/FileNameCodec.h, the catalogue's.
#pragma once

#include "quillon2/ServerObject.h"

namespace quillon2 {

class File final : public ServerObject {
public:
    File();

    static bool exist(const QString &name);
    // A new empty file "tmpXXXXXX" in the temporary folder ($TMPDIR, else /tmp); "" on failure.
    static QString getTempFileName();
    static QString makeFullName(const QString &directory, const QString &file);
    // Raises "Invalid procedure call or argument" when the name part is empty.
    static QString extractName(const QString &path);
    static QString extractPath(const QString &path);
};

// "*" any run, "?" one character, everything else literally and with case.
bool wildcardMatch(const QString &pattern, const QString &name);

} // namespace quillon2
