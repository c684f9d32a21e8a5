// ReportCellDelegate: paints the browser list's report-view cells as QStyledItemDelegate does,
// with a cell's text laid out once when it fits its cell. The style draws the cell with its
// text left out (background, selection, icon), then the text is laid out a single time and
// drawn in the rect the style gives it, with the pen and position the common style uses for a
// one-line text. A text that must be elided or wrapped, a focused or edited cell, a selection
// that covers only the text and a widget under a style sheet take the standard path, so the
// look always follows the style; the pixels are the standard delegate's (tested).
#pragma once

#include <QStyledItemDelegate>

namespace korvane {

class ReportCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace korvane
