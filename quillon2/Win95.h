// Win95: file operations on real files and the desktop's recently-used list. No state.
//
// Lists name several files separated by NUL characters; the last part of a source name may
// hold "*" and "?". Option bits: 0x1 several destinations (one per source), 0x4 silent,
// 0x8 a new name when the destination exists, 0x10 no confirmation, 0x40 allow undo (delete
// goes to the desktop's trash), 0x80 wildcards match files only, 0x200 make missing folders
// without asking. Where a confirmation is due and nobody can be asked (no window system, or
// the offscreen one), the answer is No: nothing is replaced or deleted and the member
// returns false. A Cancel answer aborts the operation, which then returns false as well.
//
// Before anything is made, replaced or removed, every destination is compared with its source
// by file identity (device and inode), so links and bind mounts are seen through: a
// destination that is the source itself, a folder that holds the source (when it would be
// replaced), or a place inside a source folder makes the whole operation return false
// untouched. Names that are not UTF-8 come and go in the form of platform/FileNameCodec.h.
#pragma once

#include "quillon2/ServerObject.h"

class QWidget;

namespace quillon2 {

class Win95 final : public ServerObject {
public:
    Win95();

    enum Operation { Move = 1, Copy = 2, Delete = 3, Rename = 4 };
    static bool fileOperation(Operation op, QWidget *owner, const QString &source, const QString &dest, uint16_t flags);
    // Adds the file to $XDG_DATA_HOME/recently-used.xbel; false when it could not.
    static bool addToRecentFile(const QString &fileName);
};

} // namespace quillon2
