// ImageList: an owner window's list of pictures, by number, at one size.
//
// The browser has a large (32-pixel) and a small (16-pixel) list over the same numbers:
// 1-6 the drive types, 7 all volumes, 8 a file, 9 a folder.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <functional>

namespace korvane {

struct ImageList {
    std::function<QIcon(int)> icon; // null icon for a number the list does not hold
    QSize size;

    QPixmap picture(int number) const { return icon ? icon(number).pixmap(size) : QPixmap(); }
};

} // namespace korvane
