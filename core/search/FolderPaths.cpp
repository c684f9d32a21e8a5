#include "core/search/FolderPaths.h"

#include "core/search/NameIndex.h"

#include <QSet>
#include <vector>

namespace korvane::search {

FolderPaths::FolderPaths(const NameIndex &index, QHash<qint32, QString> letters)
    : m_index(index), m_letters(std::move(letters))
{
}

QString FolderPaths::folderOf(quint32 entry, qint32 volId)
{
    QString rel = relativeOf(entry);
    if (rel.isEmpty())
        rel = QStringLiteral("\\");
    return m_letters.value(volId).toLower() + u':' + rel;
}

QString FolderPaths::relativeOf(quint32 entry)
{
    const qint32 parent = m_index.parentId(entry);
    if (parent == 0)
        return {};
    if (const auto it = m_byFolder.constFind(parent); it != m_byFolder.constEnd())
        return *it;
    // Walk up until the root, a missing parent, a folder whose text is known, or a loop.
    QSet<qint32> seen{m_index.ficId(entry)};
    std::vector<quint32> chain; // the folders, innermost first
    QString above;
    bool loop = false;
    for (qint32 id = parent; id != 0;) {
        if (seen.contains(id)) {
            loop = true;
            break;
        }
        if (const auto it = m_byFolder.constFind(id); it != m_byFolder.constEnd()) {
            above = *it;
            break;
        }
        seen.insert(id);
        const quint32 e = m_index.findFolder(id);
        if (e == NameIndex::npos)
            break;
        chain.push_back(e);
        id = m_index.parentId(e);
    }
    QString path = above;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += u'\\' + m_index.nameText(*it).toLower();
        if (!loop)
            m_byFolder.insert(m_index.ficId(*it), path);
    }
    return path;
}

} // namespace korvane::search
