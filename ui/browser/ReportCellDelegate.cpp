// ReportCellDelegate: the standard item painting with one text layout per fitting cell.
#include "ui/browser/ReportCellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace korvane {

void ReportCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The option is const and shared with the caller; initStyleOption fills the copy with the
    // index's text, icon and font.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();

    // Only where the text's rect does not depend on the text and nothing is drawn over it.
    const bool plain = !opt.text.isEmpty() && opt.showDecorationSelected
                       && !(opt.state & (QStyle::State_HasFocus | QStyle::State_Editing))
                       && !(opt.features & QStyleOptionViewItem::WrapText)
                       && opt.decorationPosition == QStyleOptionViewItem::Left
                       && !(widget && widget->testAttribute(Qt::WA_StyleSheet));
    if (!plain) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }

    QStyleOptionViewItem blank = opt;
    blank.text.clear();
    // The common style insets item text by this metric plus one on both sides, so a metric of 2
    // narrows the rect by 3 left and right.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect =
        style->subElementRect(QStyle::SE_ItemViewItemText, &blank, widget).adjusted(margin, 0, -margin, 0);

    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    QTextLayout layout(opt.text, opt.font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(textRect.width());
    line.setPosition(QPointF(0, 0));
    // ManualWrap breaks only at a line separator in the text, so a valid second line means the
    // text cannot be drawn as one.
    const bool oneLine = !layout.createLine().isValid();
    layout.endLayout();
    if (!oneLine || line.naturalTextWidth() > textRect.width()) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget); // elided: the style's own way
        return;
    }

    style->drawControl(QStyle::CE_ItemViewItem, &blank, painter, widget);

    painter->save();
    // Adds the cell to the clip already set instead of replacing it, so painting stays inside the
    // exposed area too.
    painter->setClipRegion(painter->hasClipping() ? (painter->clipRegion() & opt.rect) : QRegion(opt.rect));
    QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    // Disabled wins over Inactive: only an enabled cell in a window without focus takes the
    // inactive colours.
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->setPen(
        opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    // Only the top of this rect is used. The layout has already aligned the text sideways within
    // the line width, and taking the left edge as well would shift it twice.
    const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                                             layout.boundingRect().size().toSize(), textRect);
    layout.draw(painter, QPointF(textRect.x(), placed.top()));
    painter->restore();
}

} // namespace korvane
