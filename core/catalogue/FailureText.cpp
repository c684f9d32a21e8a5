/*
 * Maps a database error's code to a short text of the string table and adds it in parentheses to
 * the caller's message, which stays as it was when the code has no text.
 */
#include "core/catalogue/FailureText.h"

#include "core/common/Texts.h"

namespace korvane {

QString failureReason(const db::DbError &e)
{
    switch (e.code) {
    case db::DbError::NotFound: return LoadText(text::WhyNoSuchFile);
    case db::DbError::Locked: return LoadText(text::WhyInUse);
    case db::DbError::NotADatabase: return LoadText(text::WhyNotACatalogue);
    case db::DbError::VersionTooRecent: return LoadText(text::WhyNewerVersion);
    case db::DbError::ReadOnly: return LoadText(text::WhyReadOnly);
    case db::DbError::DiskFull: return LoadText(text::WhyDiskFull);
    case db::DbError::NotRegular: return LoadText(text::WhyNotRegularFile).arg(e.subject);
    case db::DbError::ForeignQuery: return LoadText(text::WhyForeignQuery).arg(e.subject);
    // A trigger or view found at the open names itself; a statement the authorizer stopped
    // has only the engine's words.
    case db::DbError::Refused: return LoadText(text::WhyForeignCode).arg(e.subject.isEmpty() ? e.message : e.subject);
    // An empty text stands for "no reason to tell", and withReason tests for it.
    default: return {};
    }
}

QString withReason(const QString &message, const db::DbError &e)
{
    const QString why = failureReason(e);
    // A message M with the reason R becomes "M (R)".
    return why.isEmpty() ? message : message + QStringLiteral(" (") + why + u')';
}

} // namespace korvane
