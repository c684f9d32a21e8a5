#include "ui/common/TranslateForm.h"

#include "core/common/Texts.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace korvane {

namespace {

// The translated text, or nullopt when the design text is a literal.
std::optional<QString> translated(const QString &design)
{
    const int n = captionNumber(design);
    if (n == 0)
        return std::nullopt;
    return LoadText(n);
}

template <typename Get, typename Set> void apply(Get get, Set set)
{
    if (auto t = translated(get()))
        set(*t);
}

void translateHeaders(QAbstractItemModel *model)
{
    if (!model)
        return;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString h = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        if (auto t = translated(h))
            model->setHeaderData(c, Qt::Horizontal, *t, Qt::DisplayRole);
    }
}

void translateTabs(QTabBar *bar)
{
    for (int i = 0; i < bar->count(); ++i) {
        apply([&] { return bar->tabText(i); }, [&](const QString &t) { bar->setTabText(i, t); });
        apply([&] { return bar->tabToolTip(i); }, [&](const QString &t) { bar->setTabToolTip(i, t); });
    }
}

} // namespace

void TranslateForm(QWidget *form)
{
    apply([&] { return form->windowTitle(); }, [&](const QString &t) { form->setWindowTitle(t); });

    const auto widgets = form->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
            QTreeWidgetItem *h = tree->headerItem();
            for (int c = 0; h && c < h->columnCount(); ++c)
                apply([&] { return h->text(c); }, [&](const QString &t) { h->setText(c, t); });
        } else if (auto *table = qobject_cast<QTableWidget *>(w)) {
            for (int c = 0; c < table->columnCount(); ++c)
                if (QTableWidgetItem *h = table->horizontalHeaderItem(c))
                    apply([&] { return h->text(); }, [&](const QString &t) { h->setText(t); });
        } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            if (!qobject_cast<QHeaderView *>(w))
                translateHeaders(view->model());
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            apply([&] { return label->text(); }, [&](const QString &t) { label->setText(t); });
            // A picture named by number: the icon resource of that number.
            const int tag = captionNumber(label->property("tag").toString());
            if (tag != 0) {
                const QString res = QStringLiteral(":/icons/%1.png").arg(tag);
                if (QFile::exists(res))
                    label->setPixmap(QPixmap(res));
            }
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            apply([&] { return group->title(); }, [&](const QString &t) { group->setTitle(t); });
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // Tool buttons of a toolbar show their action's texts, translated below.
            if (!qobject_cast<QToolButton *>(w) || !static_cast<QToolButton *>(w)->defaultAction()) {
                apply([&] { return button->text(); }, [&](const QString &t) { button->setText(t); });
                apply([&] { return button->toolTip(); }, [&](const QString &t) { button->setToolTip(t); });
            }
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            apply([&] { return edit->text(); }, [&](const QString &t) { edit->setText(t); });
        } else if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            translateTabs(tabs->tabBar());
        } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
            if (!qobject_cast<QTabWidget *>(bar->parentWidget()))
                translateTabs(bar);
        }
    }

    // Menu items, menu titles and toolbar buttons are actions.
    const auto actions = form->findChildren<QAction *>();
    for (QAction *a : actions) {
        const QString tip = a->toolTip();
        apply([&] { return a->text(); }, [&](const QString &t) { a->setText(t); });
        // An action with no tooltip of its own reports its (now translated) text; one that
        // still shows the design number has a tooltip of its own, even the text's number.
        if (a->toolTip() == tip)
            apply([&] { return tip; }, [&](const QString &t) { a->setToolTip(t); });
        // A toolbar button's description, shown in the status bar.
        apply([&] { return a->statusTip(); }, [&](const QString &t) { a->setStatusTip(t); });
    }
}

} // namespace korvane
