/*
 * Turns a picture number into an icon from the desktop theme, with a standard picture of the style
 * as last resort. Two tables hold the names, one behind pictureIcon and one behind barIcon, and
 * the position of a row is its number. The first request for a number builds the icon and stores
 * it in the cache of the function called; later requests get a copy. Styles and pixmaps need a
 * running QApplication, and the caches have no lock, so calls belong on the GUI thread.
 */
#include "ui/common/BrowserIcons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStyle>

namespace korvane {

namespace {

// One table row: the theme name tried first, a second name that may be null, and the style's
// picture for when neither is found.
struct Picture {
    const char *themeName;
    const char *alternative; // a second name some themes use
    QStyle::StandardPixmap fallback;
};

// fromTheme gives a null icon for an unknown name, and that moves the search on to the next
// choice.
QIcon themed(const Picture &p)
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(p.themeName));
    if (icon.isNull() && p.alternative)
        icon = QIcon::fromTheme(QString::fromLatin1(p.alternative));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(p.fallback);
    return icon;
}

// The same pictures with a disabled mode of their own: grey and faint. The one the style
// makes from some theme and standard pictures can hardly be told from the enabled one.
QIcon withDisabledMode(const QIcon &icon)
{
    QIcon out;
    for (int side : {16, 22, 24, 32, 48}) {
        const QPixmap normal = icon.pixmap(QSize(side, side));
        // A size the icon can't supply is left out; the others are still added.
        if (normal.isNull())
            continue;
        out.addPixmap(normal, QIcon::Normal);
        // In this format each pixel is one QRgb, which the cast below relies on, and alpha is not
        // multiplied into the colours, so the two can be changed separately.
        QImage faded = normal.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < faded.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(faded.scanLine(y));
            for (int x = 0; x < faded.width(); ++x) {
                // Squeezes the brightness into a light band: black becomes 128 and white 128 + 63
                // = 191.
                const int grey = 128 + qGray(line[x]) / 4;
                // Alpha falls to two fifths, so an opaque 255 becomes 102 and clear pixels stay
                // clear.
                line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 2 / 5);
            }
        }
        out.addPixmap(QPixmap::fromImage(faded), QIcon::Disabled);
    }
    // When no size gave a picture, the icon passed in is returned without a disabled mode.
    return out.isNull() ? icon : out;
}

// The cache is keyed by number alone, so each table needs its own cache and the same fade on each
// call.
template <size_t N> QIcon cached(QHash<int, QIcon> &cache, const Picture (&table)[N], int number, bool fade = false)
{
    // Numbers start at 1 and the table at 0. Anything outside 1 to N gives an empty icon and isn't
    // cached.
    if (number < 1 || number > static_cast<int>(N))
        return {};
    auto it = cache.find(number);
    if (it == cache.end())
        it = cache.insert(number, fade ? withDisabledMode(themed(table[number - 1])) : themed(table[number - 1]));
    return *it;
}

// The row order is the numbering: 1 is the floppy and 10 the open folder. A row inserted in the
// middle would shift the numbers after it.
const Picture kPictures[] = {
    {"media-floppy", nullptr, QStyle::SP_DriveFDIcon},
    {"drive-removable-media", "drive-removable-media-usb", QStyle::SP_DriveFDIcon},
    {"drive-harddisk", nullptr, QStyle::SP_DriveHDIcon},
    {"network-server", "folder-remote", QStyle::SP_DriveNetIcon},
    {"drive-optical", "media-optical", QStyle::SP_DriveCDIcon},
    {"media-flash", "drive-harddisk-solidstate", QStyle::SP_DriveHDIcon},
    {"computer", nullptr, QStyle::SP_ComputerIcon},
    {"text-x-generic", nullptr, QStyle::SP_FileIcon},
    {"folder", nullptr, QStyle::SP_DirClosedIcon},
    {"folder-open", nullptr, QStyle::SP_DirOpenIcon},
};

// Numbers the toolbar does not use keep a harmless picture.
const Picture kBar[] = {
    {"document-new", nullptr, QStyle::SP_FileIcon},                              // 1
    {"document-open", nullptr, QStyle::SP_DialogOpenButton},                     // 2
    {"document-save", nullptr, QStyle::SP_DialogSaveButton},                     // 3
    {"application-exit", "window-close", QStyle::SP_DialogCloseButton},          // 4
    {"edit-cut", nullptr, QStyle::SP_FileIcon},                                  // 5
    {"edit-copy", nullptr, QStyle::SP_FileIcon},                                 // 6
    {"help-contextual", "help-whatsthis", QStyle::SP_TitleBarContextHelpButton}, // 7
    {"edit-paste", nullptr, QStyle::SP_FileIcon},                                // 8
    {"edit-undo", nullptr, QStyle::SP_ArrowBack},                                // 9
    {"edit-redo", nullptr, QStyle::SP_ArrowForward},                             // 10
    {"document-print", nullptr, QStyle::SP_FileIcon},                            // 11
    {"view-refresh", nullptr, QStyle::SP_BrowserReload},                         // 12
    {"view-list-icons", "view-grid", QStyle::SP_FileDialogContentsView},         // 13
    {"view-grid", "view-list-icons", QStyle::SP_FileDialogContentsView},         // 14
    {"view-list", "view-list-text", QStyle::SP_FileDialogListView},              // 15
    {"view-list-details", "view-list-tree", QStyle::SP_FileDialogDetailedView},  // 16
    {"edit-find", "system-search", QStyle::SP_FileDialogContentsView},           // 17
    {"go-up", nullptr, QStyle::SP_FileDialogToParent},                           // 18
    {"document-properties", nullptr, QStyle::SP_FileDialogInfoView},             // 19
    {"view-sort-ascending", nullptr, QStyle::SP_ArrowUp},                        // 20
    {"view-sort-descending", nullptr, QStyle::SP_ArrowDown},                     // 21
    {"list-remove", "edit-delete", QStyle::SP_TrashIcon},                        // 22
    {"list-add", "drive-harddisk", QStyle::SP_DriveHDIcon},                      // 23
    {"help-contents", "help-browser", QStyle::SP_DialogHelpButton},              // 24
};

} // namespace

// Icons keep the disabled look Qt gives them; 0 or 11 returns an empty icon.
QIcon pictureIcon(int number)
{
    static QHash<int, QIcon> cache;
    return cached(cache, kPictures, number);
}

// Passes true for fade, so these icons carry the grey disabled pictures.
QIcon barIcon(int number)
{
    static QHash<int, QIcon> cache;
    return cached(cache, kBar, number, true);
}

} // namespace korvane
