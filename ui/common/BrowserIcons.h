// BrowserIcons: the browser's pictures, by the numbers its image lists were designed with.
//
// Each picture is the desktop icon theme's icon of a freedesktop name, or the style's
// standard icon when the theme has none, so every picture exists even on a bare system.
#pragma once

#include <QIcon>

namespace korvane {

// Tree and list pictures: 1-6 drive types, 7 root, 8 file, 9 folder, 10 open folder.
QIcon pictureIcon(int number);
// Toolbar pictures 1-24 (imgBar), with a disabled mode that looks disabled.
QIcon barIcon(int number);

} // namespace korvane
