/*
 * Turns window measurements into pane rectangles and a dropped splitter position into a tree
 * width, keeping no state.
 */
#include "ui/browser/BrowserLayout.h"

namespace korvane {

// With SH 600, toolbar 0+24 and the default heights, T is 25, P 46 and H 533, so the status row
// starts at 580 and ends at the window's bottom edge.
LayoutRects computeLayout(const LayoutInput &in)
{
    LayoutRects r;
    r.T = 1 + (in.toolbarVisible ? in.toolbarTop + in.toolbarHeight : 0);
    r.P = r.T + in.headerHeight + 1;
    const int S = in.statusVisible ? in.statusHeight : 0;
    r.H = in.SH - r.P - S - 1;
    const int W = in.treeWidth;
    r.X = W + 3;
    r.LW = in.SW - r.X;

    r.treeHeader = QRect(1, r.T, W - 2, in.headerHeight);
    r.tree = QRect(0, r.P, W, r.H);
    r.listHeader = QRect(r.X + 1, r.T, r.LW - 1, in.headerHeight);
    // One pixel wider than the room right of the splitter: its right border lies outside.
    r.list = QRect(r.X, r.P, r.LW + 1, r.H);
    r.treeStatus = QRect(1, r.P + r.H + 1, W - 2, in.statusHeight);
    r.listStatus = QRect(r.X + 1, r.P + r.H + 1, r.LW - 1, in.statusHeight);
    r.splitter = QRect(W, r.T, 3, in.SH - r.T);
    return r;
}

// With SW 800, 300 stays 300, 20 gives 60 and 790 gives 740.
int splitterDropWidth(int left, int SW, int treeLeft)
{
    if (left > 60 && left < SW - 60)
        return left - treeLeft;
    if (left <= 60)
        return 60;
    return SW - 60;
}

} // namespace korvane
