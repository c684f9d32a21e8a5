#include "quillon2/Win95.h"

#include "quillon2/File.h"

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
#include <filesystem>

namespace fs = std::filesystem;

namespace quillon2 {

namespace {

constexpr uint16_t kMultiDest = 0x1;
constexpr uint16_t kRenameOnCollision = 0x8;
constexpr uint16_t kNoConfirmation = 0x10;
constexpr uint16_t kAllowUndo = 0x40;
constexpr uint16_t kFilesOnly = 0x80;
constexpr uint16_t kNoConfirmMkdir = 0x200;

enum class Answer { Yes, No, Cancel };

QWidget *ownerWidget(int32_t hWnd)
{
    return hWnd ? QWidget::find(static_cast<WId>(static_cast<uint32_t>(hWnd))) : nullptr;
}

bool canAsk()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

Answer ask(QWidget *owner, const QString &question)
{
    if (!canAsk())
        return Answer::No;
    const auto b = QMessageBox::question(owner, QStringLiteral("Confirm"), question,
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return b == QMessageBox::Yes ? Answer::Yes : (b == QMessageBox::No ? Answer::No : Answer::Cancel);
}

QStringList splitList(const QString &list)
{
    QStringList names = list.split(QChar(0), Qt::SkipEmptyParts);
    return names;
}

// The files a source name stands for; empty when it names nothing.
QStringList expand(const QString &name, bool filesOnly)
{
    const int slash = name.lastIndexOf(u'/');
    const QString pattern = name.mid(slash + 1);
    if (!pattern.contains(u'*') && !pattern.contains(u'?')) {
        QFileInfo fi(name);
        return fi.exists() || fi.isSymLink() ? QStringList{name} : QStringList{};
    }
    const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : name.left(slash));
    QStringList out;
    const auto entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : entries)
        if (wildcardMatch(pattern, fi.fileName()) && (!filesOnly || !fi.isDir()))
            out << (slash < 0 ? fi.fileName() : folder + (folder.endsWith(u'/') ? "" : "/") + fi.fileName());
    return out;
}

QString uniqueName(const QString &path)
{
    const QFileInfo fi(path);
    const QString base = fi.completeBaseName(), suffix = fi.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = fi.dir().filePath(suffix.isEmpty() || fi.isDir()
                                                        ? QStringLiteral("%1 (%2)").arg(fi.fileName()).arg(n)
                                                        : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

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
    if (ec != std::errc::cross_device_link)
        return false;
    return copyOne(from, to) && fs::remove_all(from, ec) > 0 && !ec;
}

// Moves a file into the desktop's trash, with the information file that lets it be restored.
bool trash(const QString &path)
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    if (!QDir().mkpath(home + "/files") || !QDir().mkpath(home + "/info"))
        return false;
    const QFileInfo fi(path);
    QString name = fi.fileName();
    for (int n = 2;
         QFileInfo::exists(home + "/files/" + name) || QFileInfo::exists(home + "/info/" + name + ".trashinfo"); ++n)
        name = QStringLiteral("%1.%2").arg(fi.fileName()).arg(n);
    QSaveFile info(home + "/info/" + name + ".trashinfo");
    if (!info.open(QIODevice::WriteOnly))
        return false;
    info.write("[Trash Info]\nPath=" + QUrl::toPercentEncoding(fi.absoluteFilePath(), "/")
               + "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n");
    if (!info.commit())
        return false;
    if (moveOne(fs::path(QFile::encodeName(fi.absoluteFilePath()).toStdString()),
                fs::path(QFile::encodeName(home + "/files/" + name).toStdString())))
        return true;
    QFile::remove(home + "/info/" + name + ".trashinfo");
    return false;
}

fs::path fsPath(const QString &p) { return fs::path(QFile::encodeName(p).toStdString()); }

} // namespace

Win95::Win95() : ServerObject(ClassKind::Win95)
{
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
    const bool multiDest = (flags & kMultiDest) && destNames.size() == sourceNames.size();

    QList<QPair<QString, QString>> work; // source, destination ("" for delete)
    for (int i = 0; i < sourceNames.size(); ++i) {
        const QStringList files = expand(sourceNames[i], flags & kFilesOnly);
        if (files.isEmpty())
            return false;
        for (const QString &f : files) {
            if (op == Delete) {
                work.append({f, QString()});
                continue;
            }
            const QString d = multiDest ? destNames[i] : destNames[0];
            const bool intoFolder = op != Rename && !multiDest
                                    && (QFileInfo(d).isDir() || d.endsWith(u'/') || files.size() > 1
                                        || sourceNames.size() > 1);
            if (intoFolder && !QFileInfo(d).isDir()) {
                // Making a folder destroys nothing: asked when someone can be asked, else made.
                if (!(flags & kNoConfirmMkdir) && canAsk()) {
                    const Answer a = ask(owner, QStringLiteral("Create the folder %1?").arg(d));
                    if (a != Answer::Yes)
                        return false;
                }
                if (!QDir().mkpath(d))
                    return false;
            }
            work.append({f, intoFolder ? QDir(d).filePath(QFileInfo(f).fileName()) : d});
        }
    }

    bool ok = true;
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
            const bool done = (flags & kAllowUndo) ? trash(from) : (fs::remove_all(fsPath(from), ec) > 0 && !ec);
            ok = ok && done;
            continue;
        }
        if (QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath()) {
            if (!(flags & kRenameOnCollision) || op != Copy) {
                ok = false;
                continue;
            }
        }
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
            if (flags & kRenameOnCollision) {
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
    const QFileInfo fi(fileName);
    if (fileName.isEmpty() || !fi.exists())
        return false;
    const QString href = QUrl::fromLocalFile(fi.absoluteFilePath()).toString(QUrl::FullyEncoded);
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QString list = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                         + QStringLiteral("/recently-used.xbel");
    QString app = QCoreApplication::applicationName();
    if (app.isEmpty())
        app = QStringLiteral("Quillon2");
    const QString exec = QStringLiteral("'%1 %u'").arg(QCoreApplication::applicationFilePath());
    const QString mime = QMimeDatabase().mimeTypeForFile(fi).name();

    QFile in(list);
    QByteArray old;
    if (in.open(QIODevice::ReadOnly))
        old = in.readAll();
    in.close();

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
        w.writeEmptyElement(mimeNs, QStringLiteral("mime-type"));
        w.writeAttribute(QStringLiteral("type"), mime);
        w.writeStartElement(bookmarkNs, QStringLiteral("applications"));
        w.writeEmptyElement(bookmarkNs, QStringLiteral("application"));
        w.writeAttribute(QStringLiteral("name"), app);
        w.writeAttribute(QStringLiteral("exec"), exec);
        w.writeAttribute(QStringLiteral("modified"), now);
        w.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    };

    if (old.trimmed().isEmpty()) {
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("xbel"));
        w.writeNamespace(bookmarkNs, QStringLiteral("bookmark"));
        w.writeNamespace(mimeNs, QStringLiteral("mime"));
        w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        writeBookmark();
        w.writeEndElement();
        w.writeEndDocument();
    } else {
        // Copy the list as it is, leaving out an older entry of the same file, and add ours last.
        QXmlStreamReader r(old);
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
                    skipping = 1;
                    continue;
                }
            } else if (r.isEndElement()) {
                --depth;
                if (skipping) {
                    --skipping;
                    continue;
                }
                if (depth == 0 && r.name() == QLatin1String("xbel"))
                    writeBookmark();
            } else if (skipping) {
                continue;
            }
            if (r.tokenType() != QXmlStreamReader::Invalid)
                w.writeCurrentToken(r);
        }
        if (r.hasError())
            return false; // a list we cannot read is left as it is
    }
    QDir().mkpath(QFileInfo(list).absolutePath());
    QSaveFile save(list);
    if (!save.open(QIODevice::WriteOnly))
        return false;
    save.write(out);
    return save.commit();
}

} // namespace quillon2
