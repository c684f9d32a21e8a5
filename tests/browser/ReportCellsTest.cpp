// The report view's cells: ReportCellDelegate paints exactly the pixels of the standard item
// delegate (background, selection, focus, icon, text colour, alignment, elision) while the
// style is never handed a text that fits its cell.
#include "ui/browser/ReportCellDelegate.h"
#include "ui/common/BrowserIcons.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

using namespace korvane;

namespace {

// Forwards everything; remembers the texts the style was asked to lay out itself.
class TextWatch : public QProxyStyle {
public:
    // Mutable because drawControl is const. The list only grows, so a test has to clear it before
    // the paint it wants to judge.
    mutable QStringList texts;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // An item whose text is empty is not recorded: that is how a delegate that draws the text
        // itself hands the rest of the cell to the style. The cast gives null for an option of
        // another type, which is then only forwarded.
        if (element == CE_ItemViewItem)
            if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
                item && !item->text.isEmpty())
                texts << item->text;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// Used both as a cell of the model and as the expected content of TextWatch::texts, so it must
// stay the one text too wide for its column in the view.
const QString longName = QStringLiteral("a name far too long for its column, so it must be elided.tar.gz");

// Rows shaped like a folder's listing: name (with its picture), attributes, size, date.
void fill(QStandardItemModel &model)
{
    // The last row has empty cells, so that painting without any text is compared as well.
    const struct {
        int picture;
        QString cells[4];
    } rows[] = {
        {9, {"Documents", "D", "Folder", "2024-01-02 10:00"}},
        {8, {"a.txt", "A", "1 234", "2023-12-31 23:59"}},
        {8, {longName, "AR", "123 456 789", "1999-07-14 08:30"}},
        {8, {QString::fromUtf8("Résumé été ñ Øre ĳ ß.odt"), "H", "7", "2001-09-09 01:46"}},
        {9, {QString::fromUtf8("Ünïcödé — «dossier»"), "DS", "Folder", "2010-01-01 00:00"}},
        {8, {"x", "", "0", ""}},
    };
    model.setColumnCount(4);
    for (const auto &r : rows) {
        QList<QStandardItem *> items;
        for (int c = 0; c < 4; ++c) {
            auto *item = new QStandardItem(r.cells[c]);
            item->setTextAlignment((c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            if (c == 0)
                item->setIcon(pictureIcon(r.picture));
            items << item;
        }
        // The model takes ownership of the items, so nothing here deletes them.
        model.appendRow(items);
    }
}

// The view is declared last and so destroyed first, while the model and the style it points to
// still exist.
struct Report {
    QStandardItemModel model;
    TextWatch style;
    QTreeView view;
    Report()
    {
        fill(model);
        // A widget does not take ownership of its style, which is why the style is a member here.
        view.setStyle(&style);
        // A text colour of its own for every state group, so a wrong group shows.
        QPalette palette = view.palette();
        // The active group keeps the colours it already has. Only the inactive and disabled groups
        // are changed, each with one colour for plain and one for selected text.
        palette.setColor(QPalette::Inactive, QPalette::Text, QColor(0, 0, 160));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(255, 255, 0));
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(140, 0, 0));
        palette.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(0, 140, 0));
        view.setPalette(palette);
        view.setModel(&model);
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setAllColumnsShowFocus(true);
        view.setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Otherwise the last column would be widened to fill the view and lose the width set
        // below.
        view.header()->setStretchLastSection(false);
        const int widths[] = {230, 35, 100, 120};
        for (int c = 0; c < 4; ++c)
            view.setColumnWidth(c, widths[c]);
        view.resize(500, 200);
    }
};

// Scans row by row from the top left and describes the first mismatch with both values as eight
// hex digits. An empty string means the images are equal, so callers compare the result with an
// empty string and get the position in the failure message.
QString firstDifference(const QImage &a, const QImage &b)
{
    // Checked first because the loops take their bounds from the first image alone and would read
    // outside a smaller second one.
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel %1,%2: %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    return {};
}

} // namespace

class ReportCellsTest : public QObject {
    Q_OBJECT
private slots:
    // The whole view as the window shows it: a selected row, the current cell, both elide modes.
    void theViewLooksTheSameWithEitherDelegate_data()
    {
        // The modes travel as int, and the type given here must match the one in QFETCH.
        QTest::addColumn<int>("mode");
        QTest::newRow("elide right") << int(Qt::ElideRight);
        QTest::newRow("elide middle") << int(Qt::ElideMiddle);
    }
    void theViewLooksTheSameWithEitherDelegate()
    {
        QFETCH(int, mode);
        Report r;
        r.view.setTextElideMode(Qt::TextElideMode(mode));
        r.view.show();
        r.view.activateWindow();
        // Activation and focus influence which colours and focus marks are painted, so they are
        // settled before the first picture. Both pictures then come from one view in one state.
        QVERIFY(QTest::qWaitForWindowExposed(&r.view));
        r.view.setFocus();
        r.view.selectionModel()->select(r.model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current cell to row 3 without touching the selection, so row 1 stays
        // selected and the two states appear in different rows.
        r.view.selectionModel()->setCurrentIndex(r.model.index(3, 2), QItemSelectionModel::NoUpdate);

        // The reference picture has to be taken before the delegate is replaced.
        const QImage standard = r.view.viewport()->grab().toImage();
        // The view does not own a delegate set this way; the parent passed here deletes it.
        r.view.setItemDelegate(new ReportCellDelegate(&r.view));
        // The standard delegate has just passed its texts to the style, and they would otherwise
        // be counted against the new one.
        r.style.texts.clear();
        const QImage once = r.view.viewport()->grab().toImage();
        QCOMPARE(firstDifference(standard, once), QString());
        // Only the name that does not fit went to the style with its text.
        QCOMPARE(r.style.texts, QStringList{longName});
    }

    // Each cell alone, in every state the style tells apart.
    void everyCellPaintsTheSameInEveryState()
    {
        // This view is never shown. It only lends its palette, font and style to options that are
        // filled in by hand.
        Report r;
        QStyledItemDelegate standard;
        ReportCellDelegate once;
        // Without State_Enabled the disabled colours apply, and with it but without State_Active
        // the inactive ones. Enabled and selected, for instance, should give the yellow text set
        // in Report.
        const QStyle::State states[] = {
            QStyle::State_Enabled | QStyle::State_Active,
            QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected,
            QStyle::State_Enabled | QStyle::State_Selected,
            QStyle::State_Selected,
            QStyle::State_None,
            QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected | QStyle::State_HasFocus,
            QStyle::State_Enabled | QStyle::State_Active | QStyle::State_HasFocus,
        };
        const QSize cell(110, 22);
        for (const QStyle::State state : states)
            for (int row = 0; row < r.model.rowCount(); ++row)
                for (int column = 0; column < 4; ++column) {
                    QStyleOptionViewItem option;
                    // Has to come first: it also sets the state and rectangle from the widget, and
                    // both are replaced below.
                    option.initFrom(&r.view);
                    // The delegates take the style from this widget, so the cells are drawn
                    // through TextWatch too.
                    option.widget = &r.view;
                    option.state = state;
                    option.rect = QRect(QPoint(3, 2), cell);
                    option.showDecorationSelected = true;
                    option.decorationSize = QSize(16, 16);
                    option.textElideMode = Qt::ElideRight;
                    QImage images[2];
                    const QStyledItemDelegate *delegates[2] = {&standard, &once};
                    for (int i = 0; i < 2; ++i) {
                        // The image is 116 by 26 for a cell of 110 by 22 placed at 3,2. That
                        // leaves a margin of 3 pixels at the sides and 2 above and below, where
                        // painting outside the cell would show.
                        images[i] = QImage(cell + QSize(6, 4), QImage::Format_ARGB32);
                        // A new QImage has undefined content, so unpainted pixels could differ
                        // without this.
                        images[i].fill(Qt::white);
                        // The painter lives for one pass of the loop and has ended before the
                        // images are compared.
                        QPainter p(&images[i]);
                        delegates[i]->paint(&p, option, r.model.index(row, column));
                    }
                    QVERIFY2(firstDifference(images[0], images[1]).isEmpty(),
                             qPrintable(QStringLiteral("state %1, row %2, column %3: %4")
                                            .arg(int(state), 0, 16)
                                            .arg(row)
                                            .arg(column)
                                            .arg(firstDifference(images[0], images[1]))));
                }
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(ReportCellsTest)
#include "ReportCellsTest.moc"
