/*
 * Copies, moves, renames and deletes files named in NUL-separated lists, and adds entries to the
 * desktop's recent-files list. fileOperation works in stages: it expands the sources into a work
 * list, rejects pairs whose destination clashes with the source, makes the needed folders and only
 * then changes files one by one. The clash checks compare device and inode rather than names,
 * because copyOne and moveOne clear the target before they write. Questions are shown only where
 * someone can answer them; elsewhere the answer is No. addToRecentFile stands apart and shares
 * just the name helpers.
 */
#include "quillon2/Win95.h"

#include "quillon2/File.h"

#include "platform/FileNameCodec.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quillon2 {

namespace {

// Bits of the flags argument, tested one by one: 0x50, for example, deletes into the trash without
// asking.
constexpr uint16_t kMultiDest = 0x1;
constexpr uint16_t kRenameOnCollision = 0x8;
constexpr uint16_t kNoConfirmation = 0x10;
constexpr uint16_t kAllowUndo = 0x40;
constexpr uint16_t kFilesOnly = 0x80;
constexpr uint16_t kNoConfirmMkdir = 0x200;

enum class Answer { Yes, No, Cancel };

QWidget *ownerWidget(int32_t hWnd)
{
    // The handle goes through uint32_t first, so a negative Long is not sign-extended into a
    // 64-bit WId: -1 becomes 0xFFFFFFFF. An id that belongs to no widget of this process gives
    // nullptr, a dialog without owner.
    return hWnd ? QWidget::find(static_cast<WId>(static_cast<uint32_t>(hWnd))) : nullptr;
}

bool canAsk()
{
    // A message box needs a QApplication; a core or GUI-only application object fails the cast,
    // and so does having none.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    const QString p = QGuiApplication::platformName();
    // These two platforms draw to no screen, so a dialog would wait for an answer that nobody can
    // give.
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

Answer ask(QWidget *owner, const QString &question)
{
    // Unattended, a delete or replace without kNoConfirmation therefore leaves the file alone and
    // makes fileOperation return false.
    if (!canAsk())
        return Answer::No;
    const auto b = QMessageBox::question(owner, QStringLiteral("Confirm"), question,
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return b == QMessageBox::Yes ? Answer::Yes : (b == QMessageBox::No ? Answer::No : Answer::Cancel);
}

QStringList splitList(const QString &list)
{
    // Empty parts are dropped, so the double NUL that ends such a list adds no names: "a", NUL,
    // "b", NUL, NUL gives two.
    QStringList names = list.split(QChar(0), Qt::SkipEmptyParts);
    return names;
}

// Names travel as texts in the catalogue's form (platform/FileNameCodec.h); the file system
// is reached through their bytes only, so names that are not UTF-8 work too.
fs::path fsPath(const QString &p) { return fs::path(platform::fileNameToBytes(p).toStdString()); }

QString lastPart(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString folderPart(const QString &path)
{
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x"; the root needs its own case
    // because cutting before the slash would leave nothing.
    const int slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : path.left(slash));
}

QString joinName(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// What exists at the name itself (a symbolic link counts, dangling or not).
bool existsHere(const QString &path)
{
    std::error_code ec;
    // symlink_status looks at the link and not its target, so a dangling link is still seen as
    // something that would be overwritten.
    return fs::exists(fs::symlink_status(fsPath(path), ec));
}

// A folder, or a link to one.
bool isFolder(const QString &path)
{
    std::error_code ec;
    return fs::is_directory(fsPath(path), ec);
}

// The files a source name stands for; empty when it names nothing.
QStringList expand(const QString &name, bool filesOnly)
{
    // Wildcards count only in the last part; in a folder name they are taken literally. A name
    // without wildcards is returned even when it is a folder and filesOnly is set.
    const QString pattern = lastPart(name);
    if (!pattern.contains(u'*') && !pattern.contains(u'?'))
        return existsHere(name) ? QStringList{name} : QStringList{};
    // Matches of a bare pattern stay bare: "*.txt" gives "a.txt", not "./a.txt".
    const bool bare = !name.contains(u'/');
    const QString folder = folderPart(name);
    QStringList found;
    std::error_code ec;
    // An unreadable folder sets ec and ends the loop, which looks to the caller like a pattern
    // that matched nothing.
    for (fs::directory_iterator it(fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().native();
        const QString text = platform::fileNameFromBytes(n.data(), n.size());
        if (wildcardMatch(pattern, text) && (!filesOnly || !isFolder(joinName(folder, text))))
            found << (bare ? text : joinName(folder, text));
    }
    // The order of a directory listing is unspecified; sorting makes the order of work and
    // questions repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

QString uniqueName(const QString &path)
{
    const QString name = lastPart(path), folder = folderPart(path);
    const int dot = name.lastIndexOf(u'.');
    // The number goes before the extension: "a.txt" becomes "a (2).txt", then "a (3).txt". A
    // leading dot starts no extension, so ".profile" becomes ".profile (2)", and a folder "v1.2"
    // becomes "v1.2 (2)".
    const bool plain = dot <= 0 || isFolder(path);
    for (int n = 2;; ++n) {
        const QString candidate = joinName(
            folder, plain ? QStringLiteral("%1 (%2)").arg(name).arg(n)
                          : QStringLiteral("%1 (%2).%3").arg(name.left(dot)).arg(n).arg(name.mid(dot + 1)));
        if (!existsHere(candidate))
            return candidate;
    }
}

// A file's identity: the same file reached by another name (a linked folder, a bind mount, a
// hard link) has the same one.
struct Identity {
    // Both fields are needed, as inode numbers are unique only within one device.
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity &) const = default;
};

// Without follow a link is identified as itself, so a link and its target count as different
// files. When false is returned, id is unchanged.
bool identityOf(const fs::path &p, Identity &id, bool follow = false)
{
    struct stat st;
    if ((follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// The folders that hold `p`, nearest first, up to the root: those of the part of its path
// that exists, after links are resolved.
std::vector<Identity> holders(const fs::path &p)
{
    std::vector<Identity> out;
    std::error_code ec;
    fs::path folder = fs::absolute(p, ec).parent_path();
    Identity id;
    // A destination may not exist yet, so the climb goes up to the first folder that does: for
    // "/data/new/sub/f" with only "/data" present, it starts at "/data/new/sub" and stops at
    // "/data".
    while (!folder.empty() && !identityOf(folder, id) && folder != folder.root_path())
        folder = folder.parent_path();
    // Links are resolved before climbing further, since parent_path only cuts text and would
    // otherwise name the folder holding the link instead of the real parent.
    folder = fs::canonical(folder, ec);
    if (ec)
        return out;
    for (;;) {
        if (identityOf(folder, id, true))
            out.push_back(id);
        // The root is its own parent, so the loop has to stop here after recording it.
        if (folder == folder.root_path() || folder.empty())
            break;
        folder = folder.parent_path();
    }
    return out;
}

bool among(const Identity &id, const std::vector<Identity> &ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Whether any folder inside `root` (links not followed) is one of `ids`: a destination reached
// through a bind mount of one of the source's own sub-folders.
bool treeHolds(const fs::path &root, const std::vector<Identity> &ids)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Only real folders are compared; files and links cannot be a holder of the destination.
        if (!it->is_directory(ec) || it->is_symlink(ec)) {
            ec.clear();
            continue;
        }
        Identity id;
        if (identityOf(it->path(), id) && among(id, ids))
            return true;
    }
    return false;
}

// SameFile and HoldsSource can be tolerated when the destination will get a new name, InsideSource
// never is.
enum class Clash { None, SameFile, HoldsSource, InsideSource };

// Whether `to` is `from` itself, a folder that holds it (replacing it would delete the source)
// or lies inside the source folder (a copy would never end). Links and bind mounts are seen
// through: files are compared by identity.
Clash clash(const QString &from, const QString &to)
{
    const fs::path f = fsPath(from), t = fsPath(to);
    Identity source, target;
    if (!identityOf(f, source))
        return Clash::None; // gone: the operation itself fails on it
    // A missing target can be neither the source nor its holder, but it can still lie inside the
    // source, so the checks below run all the same.
    if (identityOf(t, target)) {
        if (target == source)
            return Clash::SameFile;
        if (among(target, holders(f)))
            return Clash::HoldsSource;
    }
    // lstat makes a link to a folder count as a link: it is copied as a link, so nothing can lie
    // inside it.
    struct stat st;
    if (::lstat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Clash::None;
    // Copying "/a" to "/a/b/new" finds the holders "/a/b", "/a" and "/"; the source is among them,
    // so the answer is InsideSource. treeHolds runs only when this quick test finds nothing,
    // because it walks the whole source.
    const std::vector<Identity> above = holders(t);
    return among(source, above) || treeHolds(f, above) ? Clash::InsideSource : Clash::None;
}

// The target is removed first, so a folder is replaced and not merged with the old one. Callers
// must have ruled out a clash, or this removal could take the source with it. Links are copied as
// links.
bool copyOne(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

bool moveOne(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to)))
        fs::remove_all(to, ec);
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    // rename cannot cross file systems, so that one error falls back to copying. The source is
    // removed only after the copy succeeded, as && stops at the first failure; other errors are
    // final.
    if (ec != std::errc::cross_device_link)
        return false;
    return copyOne(from, to) && fs::remove_all(from, ec) > 0 && !ec;
}

// The absolute form of a name, without resolving links.
QString absoluteName(const QString &path)
{
    // The recent-files entry and the trash record outlive this process, so they cannot depend on
    // its current folder. In "/home/u", "b/c.txt" becomes "/home/u/b/c.txt".
    if (path.startsWith(u'/'))
        return path;
    std::error_code ec;
    const std::string cwd = fs::current_path(ec).native();
    return joinName(platform::fileNameFromBytes(cwd.data(), cwd.size()), path);
}

// Moves a file into the desktop's trash, with the information file that lets it be restored.
bool trash(const QString &path)
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    if (!QDir().mkpath(home + "/files") || !QDir().mkpath(home + "/info"))
        return false;
    const QString absolute = absoluteName(path);
    const QString base = lastPart(absolute);
    QString name = base;
    // A name must be free in both folders, so that a leftover file or record is not overwritten.
    // The number goes at the end here: a second "a.txt" is stored as "a.txt.2".
    for (int n = 2; existsHere(home + "/files/" + name) || existsHere(home + "/info/" + name + ".trashinfo"); ++n)
        name = QStringLiteral("%1.%2").arg(base).arg(n);
    const QString infoName = home + "/info/" + name + ".trashinfo";
    // Qt cannot name every file: the information file is written under a plain name first.
    const bool plainInfo = platform::fileNameToBytes(infoName) == infoName.toUtf8();
    const QString writtenInfo = plainInfo ? infoName : home + "/info/.quillon2-" + QString::number(::getpid());
    QSaveFile info(writtenInfo);
    if (!info.open(QIODevice::WriteOnly))
        return false;
    // Slashes stay readable and other special bytes are percent-encoded: "/tmp/a b" is written as
    // "/tmp/a%20b".
    info.write("[Trash Info]\nPath=" + platform::fileNameToBytes(absolute).toPercentEncoding("/")
               + "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n");
    // The record is complete before the file moves, so a trashed file does not lack the path
    // needed to restore it; if the move fails, the record is removed again.
    if (!info.commit())
        return false;
    std::error_code ec;
    if (!plainInfo) {
        fs::rename(fsPath(writtenInfo), fsPath(infoName), ec);
        if (ec) {
            fs::remove(fsPath(writtenInfo), ec);
            return false;
        }
    }
    if (moveOne(fsPath(absolute), fsPath(home + "/files/" + name)))
        return true;
    fs::remove(fsPath(infoName), ec);
    return false;
}

} // namespace

Win95::Win95() : ServerObject(ClassKind::Win95)
{
    // Builds one body for the three operations with the same arguments. The inner lambda copies o,
    // since it runs long after this call has returned. A missing flags argument counts as 0, and
    // only the low 16 bits are used.
    auto op = [](Operation o) {
        return [o](Args &a) {
            const int32_t flags = a[3].isMissing() ? 0 : a[3].toLong();
            return Variant::boolean(fileOperation(o, ownerWidget(a[0].toLong()), a[1].toText(), a[2].toText(),
                                                  static_cast<uint16_t>(flags)));
        };
    };
    method("CopyFiles", 3, 4, op(Copy));
    method("MoveFiles", 3, 4, op(Move));
    method("RenameFiles", 3, 4, op(Rename));
    // Delete has no destination argument, so its flags are at index 2 and not 3.
    method("DeleteFiles", 2, 3, [](Args &a) {
        const int32_t flags = a[2].isMissing() ? 0 : a[2].toLong();
        return Variant::boolean(
            fileOperation(Delete, ownerWidget(a[0].toLong()), a[1].toText(), QString(), static_cast<uint16_t>(flags)));
    });
    method("AddToRecentFile", 1, 1, [](Args &a) {
        addToRecentFile(a[0].toText());
        return Variant();
    });
}

bool Win95::fileOperation(Operation op, QWidget *owner, const QString &source, const QString &dest, uint16_t flags)
{
    const QStringList sourceNames = splitList(source);
    const QStringList destNames = splitList(dest);
    if (sourceNames.isEmpty() || (op != Delete && destNames.isEmpty()))
        return false;
    // Destinations are paired with sources by position only when the counts match; with three
    // sources and two destinations the first destination serves for all.
    const bool multiDest = (flags & kMultiDest) && destNames.size() == sourceNames.size();

    QList<QPair<QString, QString>> work; // source, destination ("" for delete)
    QStringList folders;                 // destination folders to make
    for (int i = 0; i < sourceNames.size(); ++i) {
        const QStringList files = expand(sourceNames[i], flags & kFilesOnly);
        // One name that matches nothing fails the whole call while no file has been changed.
        if (files.isEmpty())
            return false;
        for (const QString &f : files) {
            if (op == Delete) {
                work.append({f, QString()});
                continue;
            }
            const QString d = multiDest ? destNames[i] : destNames[0];
            // A single file "a.txt" sent to a missing "/out" is written as "/out", but two files
            // make "/out" a folder holding both. A trailing slash also asks for a folder. Rename
            // takes the destination as the full new name.
            const bool intoFolder = op != Rename && !multiDest
                                    && (isFolder(d) || d.endsWith(u'/') || files.size() > 1 || sourceNames.size() > 1);
            // The folder is only noted here, once per name so that the question is not repeated;
            // it is made after the clash checks have passed.
            if (intoFolder && !isFolder(d) && !folders.contains(d)) {
                // Making a folder destroys nothing: asked when someone can be asked, else made.
                if (!(flags & kNoConfirmMkdir) && canAsk()) {
                    const Answer a = ask(owner, QStringLiteral("Create the folder %1?").arg(d));
                    if (a != Answer::Yes)
                        return false;
                }
                folders << d;
            }
            work.append({f, intoFolder ? joinName(d, lastPart(f)) : d});
        }
    }

    // Nothing is touched when any destination is its own source, holds it, or lies inside it.
    const bool renames = flags & kRenameOnCollision;
    if (op != Delete)
        for (const auto &[from, to] : work)
            switch (clash(from, to)) {
            case Clash::None: break;
            case Clash::SameFile: // only a copy beside itself under a new name
                // A copy onto itself with renaming ends as "a (2).txt" beside the original. Moving
                // or replacing would first delete the only copy.
                if (!(renames && op == Copy))
                    return false;
                break;
            case Clash::HoldsSource: // harmless when the destination keeps its name
                if (!renames)
                    return false;
                break;
            case Clash::InsideSource: return false;
            }
    for (const QString &d : folders) {
        std::error_code ec;
        fs::create_directories(fsPath(d), ec);
        // What counts is whether the folder is there afterwards, so the error code is not
        // consulted.
        if (!isFolder(d))
            return false;
    }

    // A failed or declined item turns the result false but the rest still runs. Cancel stops at
    // once, and items already done are not undone.
    bool ok = true;
    // The pair is taken by value because a collision may change `to` below.
    for (auto [from, to] : work) {
        if (op == Delete) {
            if (!(flags & kNoConfirmation)) {
                const Answer a = ask(owner, QStringLiteral("Delete %1?").arg(from));
                if (a == Answer::Cancel)
                    return false;
                if (a == Answer::No) {
                    ok = false;
                    continue;
                }
            }
            std::error_code ec;
            // remove_all returns how many items it deleted, so 0 means the file had already gone
            // and counts as a failure.
            const bool done = (flags & kAllowUndo) ? trash(from) : (fs::remove_all(fsPath(from), ec) > 0 && !ec);
            ok = ok && done;
            continue;
        }
        // Checked just before each item, so results of earlier items count: with renaming,
        // "x/a.txt" and "y/a.txt" sent to an empty "/out" become "a.txt" and "a (2).txt".
        if (existsHere(to)) {
            if (renames) {
                to = uniqueName(to);
            } else if (!(flags & kNoConfirmation)) {
                const Answer a = ask(owner, QStringLiteral("Replace %1?").arg(to));
                if (a == Answer::Cancel)
                    return false;
                if (a == Answer::No) {
                    ok = false;
                    continue;
                }
            }
        }
        const bool done = op == Copy ? copyOne(fsPath(from), fsPath(to)) : moveOne(fsPath(from), fsPath(to));
        ok = ok && done;
    }
    return ok;
}

bool Win95::addToRecentFile(const QString &fileName)
{
    std::error_code ec;
    if (fileName.isEmpty() || !fs::exists(fsPath(fileName), ec))
        return false;
    const QString absolute = absoluteName(fileName);
    const QByteArray bytes = platform::fileNameToBytes(absolute);
    // Decides whether Qt's own URL and file functions can be given this name.
    const bool plain = bytes == absolute.toUtf8();
    // A name that is not UTF-8 is written as its bytes, percent-encoded.
    const QString href = plain ? QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)
                               : QString::fromLatin1("file://" + bytes.toPercentEncoding("/!$&'()*+,;=:@"));
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QString list = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                         + QStringLiteral("/recently-used.xbel");
    QString app = QCoreApplication::applicationName();
    if (app.isEmpty())
        app = QStringLiteral("Quillon2");
    const QString exec = QStringLiteral("'%1 %u'").arg(QCoreApplication::applicationFilePath());
    // For a name Qt cannot open, the type is judged from the extension alone, without reading the
    // file.
    const QString mime =
        plain ? QMimeDatabase().mimeTypeForFile(absolute).name()
              : QMimeDatabase().mimeTypeForFile(lastPart(absolute), QMimeDatabase::MatchExtension).name();

    QFile in(list);
    // Without an existing list this stays empty, which leads to the branch that starts a new one.
    QByteArray old;
    if (in.open(QIODevice::ReadOnly))
        old = in.readAll();
    in.close();

    // The new list is built in memory, so a parse error further down can return without having
    // touched the file.
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    const QString bookmarkNs = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
    const QString mimeNs = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
    auto writeBookmark = [&] {
        w.writeStartElement(QStringLiteral("bookmark"));
        w.writeAttribute(QStringLiteral("href"), href);
        w.writeAttribute(QStringLiteral("added"), now);
        w.writeAttribute(QStringLiteral("modified"), now);
        w.writeAttribute(QStringLiteral("visited"), now);
        w.writeStartElement(QStringLiteral("info"));
        w.writeStartElement(QStringLiteral("metadata"));
        w.writeAttribute(QStringLiteral("owner"), QStringLiteral("http://freedesktop.org"));
        // An empty element still accepts attributes until the next element or end is written, so
        // its attributes must follow directly.
        w.writeEmptyElement(mimeNs, QStringLiteral("mime-type"));
        w.writeAttribute(QStringLiteral("type"), mime);
        w.writeStartElement(bookmarkNs, QStringLiteral("applications"));
        w.writeEmptyElement(bookmarkNs, QStringLiteral("application"));
        w.writeAttribute(QStringLiteral("name"), app);
        w.writeAttribute(QStringLiteral("exec"), exec);
        w.writeAttribute(QStringLiteral("modified"), now);
        w.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
        // The four ends close applications, metadata, info and bookmark; the two empty elements
        // need none.
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    };

    if (old.trimmed().isEmpty()) {
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("xbel"));
        // Declared on the root so that the elements written with these namespaces use the prefixes
        // "bookmark" and "mime".
        w.writeNamespace(bookmarkNs, QStringLiteral("bookmark"));
        w.writeNamespace(mimeNs, QStringLiteral("mime"));
        w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        writeBookmark();
        w.writeEndElement();
        w.writeEndDocument();
    } else {
        // Copy the list as it is, leaving out an older entry of the same file, and add ours last.
        QXmlStreamReader r(old);
        // depth counts open elements, with xbel at 1 and its direct entries at 2. skipping counts
        // the open elements of the entry being left out, and 0 means copying.
        int depth = 0, skipping = 0;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                ++depth;
                if (skipping) {
                    ++skipping;
                    continue;
                }
                if (depth == 2 && r.name() == QLatin1String("bookmark")
                    && r.attributes().value(QLatin1String("href")) == href) {
                    // The entry itself counts as 1; a child raises it to 2 and its end lowers it
                    // to 1, so the entry's own end brings it to 0 and is dropped too.
                    skipping = 1;
                    continue;
                }
            } else if (r.isEndElement()) {
                // depth also follows skipped elements, otherwise later entries would no longer be
                // found at 2.
                --depth;
                if (skipping) {
                    --skipping;
                    continue;
                }
                // Our entry is written before the closing xbel tag is copied, which places it
                // inside the root.
                if (depth == 0 && r.name() == QLatin1String("xbel"))
                    writeBookmark();
            } else if (skipping) {
                // Text and comments within the skipped entry are dropped with it.
                continue;
            }
            // Invalid is what the reader reports on an error; it is no token to copy, and hasError
            // deals with it after the loop.
            if (r.tokenType() != QXmlStreamReader::Invalid)
                w.writeCurrentToken(r);
        }
        if (r.hasError())
            return false; // a list we cannot read is left as it is
    }
    QDir().mkpath(QFileInfo(list).absolutePath());
    // QSaveFile writes to a temporary file and replaces the list on commit, so a failed write
    // leaves the old list in place.
    QSaveFile save(list);
    if (!save.open(QIODevice::WriteOnly))
        return false;
    save.write(out);
    return save.commit();
}

} // namespace quillon2
