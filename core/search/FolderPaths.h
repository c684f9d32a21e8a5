// FolderPaths: the "in folder" text of search results, from the name index.
//
// The text of an entry is its volume's drive letter, ":" and the names of the folders that
// enclose it from the root down, each after "\", all in lower case: "c:\windows\system";
// "c:\" for an entry at a volume's root. The entry itself is not part of it. The walk up
// stops at FicIDParent 0, at a parent that is not in the index, or at a folder already
// passed (a damaged file may hold a loop). Each folder's text is built once and kept for
// the life of the object, which must not outlive its index.
#pragma once

#include <QHash>
#include <QString>
#include <vector>

namespace korvane::search {

class NameIndex;

class FolderPaths {
public:
    // `letters`: drive letter by VolID ("" when unknown).
    FolderPaths(const NameIndex &index, QHash<qint32, QString> letters);
    QString folderOf(quint32 entry, qint32 volId);

private:
    QString relativeOf(quint32 entry); // "\windows\system", lower case; "" at the root

    const NameIndex &m_index;
    QHash<qint32, QString> m_letters;
    QHash<qint32, QString> m_byFolder; // FicID of a folder -> its path, its own name last
    std::vector<qint32> m_ids;         // the walk's FicIDs, kept for their room
    std::vector<quint32> m_chain;
};

} // namespace korvane::search
