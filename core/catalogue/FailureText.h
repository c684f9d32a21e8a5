// FailureText: why a catalogue could not be opened, created, compacted or written, in the
// words both front ends show. The program's own message stays first ("Can't open file : "
// and the path); the reason follows in parentheses, from the string table, so the command
// line and the window say the same thing in the user's language.
#pragma once

#include "core/db/DbError.h"

#include <QString>

namespace korvane {

// The short reason for `e` ("in use by another program", "read-only"...), or "" when the
// error has none worth telling (a missing file, a cancel).
QString failureReason(const db::DbError &e);

// `message`, then " (reason)" when there is one.
QString withReason(const QString &message, const db::DbError &e);

} // namespace korvane
