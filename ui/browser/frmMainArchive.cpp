// The browser's archive level: the members of an archive recorded with them, shown in the
// list as folders and files under the archive, with an "Up" row first. Member rows are no
// catalogue records: their keys ("Y/" + folder, "Z/" + file, "Y^" for Up) are the list's
// own, so property sheets and the volume commands never take them for an entry. The level
// lasts until the list is filled from the catalogue again (any other navigation).
#include "ui/browser/frmMain.h"

#include "core/app/AppContext.h"
#include "core/catalogue/BrowserKeys.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/db/ContentTables.h"
#include "core/db/Database.h"
#include "core/db/FileRecord.h"
#include "ui/browser/BrowserListModel.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QMap>

namespace korvane {

namespace {

const QString kUpKey = QStringLiteral("Y^");

} // namespace

QString frmMain::archivePath() const
{
    if (!m_archive)
        return {};
    return m_archive->inner.isEmpty() ? m_archive->path : m_archive->path + u'/' + m_archive->inner;
}

bool frmMain::openArchiveRow(const QString &key)
{
    if (m_archive && key == kUpKey) {
        if (m_archive->inner.isEmpty()) {
            const QString folder = m_archive->folderKey, archive = m_archive->archiveKey;
            runFill([&] { z_FillList(folder); });
            if (const int row = m_listModel->rowOf(archive); row >= 0)
                m_iconView->selectionModel()->setCurrentIndex(
                    m_listModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            z_Refresh();
            return true;
        }
        const qsizetype slash = m_archive->inner.lastIndexOf(u'/');
        m_archive->inner = slash < 0 ? QString() : m_archive->inner.left(slash);
        showArchiveLevel();
        return true;
    }
    if (m_archive && key.startsWith(QLatin1String("Y/"))) {
        m_archive->inner = key.mid(2);
        showArchiveLevel();
        return true;
    }
    if (m_archive && key.startsWith(QLatin1String("Z/")))
        return true; // a member file: nothing to open
    if (m_archive || !key.startsWith(u'L'))
        return false;
    db::Database *d = m_ctx.catalogue().database();
    const qint32 ficId = keyId(key);
    if (!d || !db::HasArchiveMembers(d->connection(), ficId))
        return false;
    const int row = m_listModel->rowOf(key);
    const QString name = row >= 0 ? m_listModel->textAt(row, 0) : QString();
    QString folder = z_GetRepertoire(m_shownKey);
    if (!folder.endsWith(u'\\'))
        folder += u'\\';
    const auto file = db::ReadFileRecord(*d, ficId);
    m_archive = ArchiveLevel{ficId, m_shownKey, key, folder + name, QString(), file ? file->FicDateTime : QDateTime()};
    showArchiveLevel();
    return true;
}

void frmMain::showArchiveLevel()
{
    stopListing(); // the folder the archive was opened from may still be read
    db::Database *d = m_ctx.catalogue().database();
    if (!d || !m_archive)
        return;
    const QString prefix = m_archive->inner.isEmpty() ? QString() : m_archive->inner + u'/';
    // Folders first, then files, each by name; a folder only implied by deeper paths counts.
    QMap<QString, EntryRow> folders, files;
    for (const db::ArchiveMember &m : db::ReadArchiveMembers(d->connection(), m_archive->ficId)) {
        if (!m.path.startsWith(prefix) || m.path.size() == prefix.size())
            continue;
        const QString rest = m.path.mid(prefix.size());
        const qsizetype slash = rest.indexOf(u'/');
        EntryRow e;
        e.directory = m.directory || slash >= 0;
        e.attribute = e.directory ? 16 : 32;
        e.name = slash >= 0 ? rest.left(slash) : rest;
        const QString folded = e.name.toCaseFolded() + u'\x01' + e.name;
        if (e.directory) {
            EntryRow &f = folders[folded];
            if (f.name.isEmpty() || slash < 0) { // the folder's own member gives its date
                e.when = slash < 0 && m.dateTime.isValid() ? m.dateTime : f.name.isEmpty() ? m_archive->when : f.when;
                f = e;
            }
            continue;
        }
        e.size = m.size < 0 ? 0 : m.size;
        e.when = m.dateTime.isValid() ? m.dateTime : m_archive->when;
        files[folded] = e;
    }
    std::vector<EntryRow> rows;
    QStringList keys;
    EntryRow up;
    up.name = LoadText(text::ArchiveUp);
    up.directory = true;
    up.attribute = 16;
    up.when = m_archive->when;
    rows.push_back(up);
    keys << kUpKey;
    for (const EntryRow &f : folders) {
        rows.push_back(f);
        keys << QStringLiteral("Y/") + prefix + f.name;
    }
    for (const EntryRow &f : files) {
        rows.push_back(f);
        keys << QStringLiteral("Z/") + prefix + f.name;
    }
    m_listModel->setEntries(std::move(rows), keys);
    m_iconView->selectionModel()->setCurrentIndex(m_listModel->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    z_Refresh();
}

} // namespace korvane
