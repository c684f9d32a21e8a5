// FindHistory: the search-pattern history as the settings store it (Find/TextList).
//
// Stored as every entry followed by ";" ("*.txt;*.doc;"), or ";" when there is none. A
// pattern holding ";" is therefore read back as two entries.
#pragma once

#include <QStringList>

namespace korvane::search {

struct FindHistory {
    // The non-empty pieces before the last ";", in order.
    static QStringList read(const QString &textList);
    static QString write(const QStringList &entries);
    // A pattern joins the history unless it is empty or some entry begins with it, without
    // regard to case.
    static bool shouldAdd(const QStringList &entries, const QString &pattern);
};

} // namespace korvane::search
