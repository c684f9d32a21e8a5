#include "core/search/FolderPaths.h"

#include "core/search/NameIndex.h"

#include <QSet>
#include <algorithm>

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
    // Walk up until the root, a missing parent, a folder whose text is known, or a loop. The
    // chain is short but for a damaged or hostile file: a set only past a few dozen levels.
    constexpr size_t kLooked = 64;
    m_ids.assign(1, m_index.ficId(entry));
    m_chain.clear();
    QSet<qint32> seen;
    QString above;
    bool loop = false;
    for (qint32 id = parent; id != 0;) {
        if (m_ids.size() <= kLooked ? std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end() : seen.contains(id)) {
            loop = true;
            break;
        }
        if (const auto it = m_byFolder.constFind(id); it != m_byFolder.constEnd()) {
            above = *it;
            break;
        }
        m_ids.push_back(id);
        if (m_ids.size() > kLooked) {
            if (seen.isEmpty())
                seen = QSet<qint32>(m_ids.begin(), m_ids.end());
            else
                seen.insert(id);
        }
        const quint32 e = m_index.findFolder(id);
        if (e == NameIndex::npos)
            break;
        m_chain.push_back(e);
        id = m_index.parentId(e);
    }
    QString path = above;
    for (auto it = m_chain.rbegin(); it != m_chain.rend(); ++it) {
        path += u'\\';
        path += m_index.nameText(*it).toLower();
        if (!loop)
            m_byFolder.insert(m_index.ficId(*it), path);
    }
    return path;
}

} // namespace korvane::search
