// BrowserLayout: the arithmetic of the browser window's resize and of its splitter.
//
// Pure geometry in the window's inner pixels, so the rules can be checked without a window.
#pragma once

#include <QRect>

namespace korvane {

struct LayoutInput {
    int SW = 0, SH = 0; // inner width and height of the window
    bool toolbarVisible = true;
    int toolbarTop = 0, toolbarHeight = 0;
    int headerHeight = 20; // TreeHeader; ListHeader has the same
    bool statusVisible = true;
    int statusHeight = 20; // TreeStatus; ListStatus has the same
    int treeWidth = 0;     // current width of the tree
};

struct LayoutRects {
    int T = 0, P = 0, H = 0, X = 0, LW = 0;
    QRect treeHeader, tree, listHeader, list, treeStatus, listStatus, splitter;
};

// Places every pane. Sizes may come out zero or negative for a tiny window; the caller
// applies them as they are and nothing is reported.
LayoutRects computeLayout(const LayoutInput &in);

// The tree width after the splitter is dropped with its left edge at `left`: kept inside
// 60 .. SW - 60 (bounds included) and measured from the tree's left edge.
int splitterDropWidth(int left, int SW, int treeLeft = 0);

} // namespace korvane
