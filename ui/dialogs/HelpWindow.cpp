/*
 * Shows the topic pages of one help set beside a contents list and a keyword index, both read from
 * tab-separated files in the set's folder. showContents(), showIndex() and showTopic() get the
 * single window from instance(), which builds it or reports missing pages, and then choose a tab
 * or a topic. Lists, links and callers all reach a page through openTopic(), which loads it and
 * moves the contents selection to match. setHelpFile() has to run before the first window is made,
 * because the folder is derived from that path.
 */
#include "ui/dialogs/HelpWindow.h"

#include "core/app/AppContext.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextStream>
#include <QVBoxLayout>

namespace korvane {

// Closing deletes the window, and the guarded pointer then becomes null by itself, which is how
// instance() knows to build a new one.
QPointer<HelpWindow> HelpWindow::s_window;

namespace {

QString &helpFilePath()
{
    static QString path;
    return path;
}

// Lines of "first<TAB>second" from a page-set file.
QList<QPair<QString, QString>> readPairs(const QString &path)
{
    QList<QPair<QString, QString>> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const qsizetype tab = line.indexOf(u'\t');
        // Blank lines, lines starting with # and lines without a tab are skipped. The split is at
        // the first tab, so later tabs stay in the second part. A file that cannot be opened gives
        // an empty list, not an error.
        if (line.isEmpty() || line.startsWith(u'#') || tab < 0)
            continue;
        out.append({line.left(tab), line.mid(tab + 1)});
    }
    return out;
}

} // namespace

void HelpWindow::setHelpFile(const QString &path) { helpFilePath() = path; }

QString HelpWindow::helpFile() { return helpFilePath(); }

QString HelpWindow::pagesFolder(const QString &helpFile)
{
    const QString name = QFileInfo(helpFile).completeBaseName();
    if (name.isEmpty())
        return {};
    const QString folder = QStringLiteral(":/help/") + name;
    // Only contents.txt decides whether a set exists; without index.txt the window still opens,
    // with an empty index.
    return QFile::exists(folder + QStringLiteral("/contents.txt")) ? folder : QString();
}

HelpWindow::HelpWindow(const QString &folder, const QString &appName) : QWidget(nullptr, Qt::Window), m_folder(folder)
{
    setObjectName(QStringLiteral("frmHelp"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(applicationIcon());
    // Not the Help menu's caption: in French that is "?".
    setWindowTitle(appName + QStringLiteral(" - ") + LoadText(text::HelpWindowTitle));
    // A plain QWidget, unlike a QDialog, does not close on Esc by itself.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    m_tabs = new QTabWidget;
    m_contents = new QListWidget;
    m_contents->setObjectName(QStringLiteral("lstContents"));
    // The tab captions here and below are text numbers, which TranslateForm() replaces at the end
    // of the constructor.
    m_tabs->addTab(m_contents, QStringLiteral("1224"));

    auto *indexPage = new QWidget;
    auto *indexLayout = new QVBoxLayout(indexPage);
    m_keyword = new QLineEdit;
    m_keyword->setObjectName(QStringLiteral("txtKeyword"));
    m_keyword->setClearButtonEnabled(true);
    m_index = new QListWidget;
    m_index->setObjectName(QStringLiteral("lstIndex"));
    indexLayout->addWidget(m_keyword);
    indexLayout->addWidget(m_index);
    m_tabs->addTab(indexPage, QStringLiteral("1225"));

    m_page = new QTextBrowser;
    m_page->setObjectName(QStringLiteral("txtPage"));
    m_page->setOpenLinks(false); // links between pages go through openTopic
    auto *split = new QSplitter;
    split->addWidget(m_tabs);
    split->addWidget(m_page);
    split->setStretchFactor(1, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(split);
    resize(designPixels(760), designPixels(520));

    // Here the topic comes first and the heading second; index.txt has them the other way round,
    // keyword then topic. Both lists keep the topic in UserRole, where the handlers look for it.
    for (const auto &[topic, heading] : readPairs(m_folder + QStringLiteral("/contents.txt"))) {
        auto *item = new QListWidgetItem(heading, m_contents);
        item->setData(Qt::UserRole, topic);
    }
    for (const auto &[keyword, topic] : readPairs(m_folder + QStringLiteral("/index.txt"))) {
        auto *item = new QListWidgetItem(keyword, m_index);
        item->setData(Qt::UserRole, topic);
    }
    // Only the index is sorted; the contents keep the order of their file.
    m_index->sortItems();

    // The item is null when the list loses its current row.
    connect(m_contents, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *i) {
        if (i)
            openTopic(i->data(Qt::UserRole).toString());
    });
    // Activation covers the keyboard and the platform's own click habit, and itemClicked makes a
    // single click enough everywhere. Where both fire, the same page is simply loaded again.
    connect(m_index, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *i) { openTopic(i->data(Qt::UserRole).toString()); });
    connect(m_index, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *i) { openTopic(i->data(Qt::UserRole).toString()); });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int tab) {
        if (tab == 1)
            m_keyword->setFocus();
    });
    connect(m_keyword, &QLineEdit::textChanged, this, &HelpWindow::filterIndex);
    // Return opens the topmost row the filter left visible; with none visible nothing happens.
    connect(m_keyword, &QLineEdit::returnPressed, this, [this] {
        for (int r = 0; r < m_index->count(); ++r)
            if (!m_index->item(r)->isHidden()) {
                openTopic(m_index->item(r)->data(Qt::UserRole).toString());
                break;
            }
    });
    // Only the file's base name counts: a link to print.html#margins opens the topic "print", and
    // the fragment is dropped.
    connect(m_page, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &url) { openTopic(QFileInfo(url.path()).completeBaseName()); });
    // Has to come after the tabs are added, since it works on the widgets that exist when it is
    // called.
    TranslateForm(this);
}

// With "Blueprint" and "Printing" in the index, typing "print" leaves both visible and selects
// "Printing". An empty text shows all rows and selects the first. Selecting a row here loads no
// page, because the index reacts only to clicks and activation.
void HelpWindow::filterIndex(const QString &text)
{
    // The first keyword that starts with the text is selected; the others that contain it stay.
    QListWidgetItem *first = nullptr;
    for (int r = 0; r < m_index->count(); ++r) {
        QListWidgetItem *i = m_index->item(r);
        const bool match = text.isEmpty() || i->text().contains(text, Qt::CaseInsensitive);
        i->setHidden(!match);
        if (match && !first && i->text().startsWith(text, Qt::CaseInsensitive))
            first = i;
    }
    if (first)
        m_index->setCurrentItem(first);
}

void HelpWindow::openTopic(const QString &topic)
{
    const QString path = m_folder + u'/' + topic + QStringLiteral(".html");
    QFile f(path);
    // An unknown topic leaves the page, the current topic and the contents selection as they were.
    if (!f.open(QIODevice::ReadOnly))
        return;
    m_topic = topic;
    m_page->setHtml(QString::fromUtf8(f.readAll()));
    // The contents follow the page shown, however it was reached.
    for (int r = 0; r < m_contents->count(); ++r)
        if (m_contents->item(r)->data(Qt::UserRole).toString() == topic && m_contents->currentRow() != r) {
            // Without the blocker, the row change would call openTopic() again from inside itself.
            const QSignalBlocker block(m_contents);
            m_contents->setCurrentRow(r);
        }
}

HelpWindow *HelpWindow::instance(AppContext &ctx, QWidget *owner)
{
    // An open window is reused as it is: it keeps the folder it was built with and is not centred
    // again.
    if (s_window)
        return s_window;
    const QString folder = pagesFolder(helpFile());
    if (folder.isEmpty()) {
        MsgBox(ctx.prompt(), owner, LoadText(text::ErrCantOpenFile) + QStringLiteral(" : ") + helpFile(),
               MsgButtons::Ok, MsgIcon::Exclamation, ctx.state.AppName);
        return nullptr;
    }
    // The window has no Qt parent; `owner` only serves to centre it, and closing it is what frees
    // it.
    s_window = new HelpWindow(folder, ctx.state.AppName);
    CenterOver(owner, s_window);
    return s_window;
}

void HelpWindow::closeWindow()
{
    if (s_window)
        s_window->close();
}

HelpWindow *HelpWindow::showContents(AppContext &ctx, QWidget *owner)
{
    HelpWindow *w = instance(ctx, owner);
    if (!w)
        return nullptr;
    w->m_tabs->setCurrentIndex(0);
    // Selecting the first row loads its page through currentItemChanged. If that row is already
    // current no signal comes, and the page stays.
    if (w->m_contents->count() > 0)
        w->m_contents->setCurrentRow(0);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

HelpWindow *HelpWindow::showIndex(AppContext &ctx, QWidget *owner, const QString &keyword)
{
    HelpWindow *w = instance(ctx, owner);
    if (!w)
        return nullptr;
    w->m_tabs->setCurrentIndex(1);
    w->m_keyword->setText(keyword);
    // setText() signals only a changed text, so the filter is run directly for a keyword equal to
    // the one already in the box.
    w->filterIndex(keyword);
    w->show();
    w->raise();
    w->activateWindow();
    // Repeated here because the tab's own handler sets the focus only when the tab changes.
    w->m_keyword->setFocus();
    return w;
}

HelpWindow *HelpWindow::showTopic(AppContext &ctx, QWidget *owner, const QString &topic)
{
    HelpWindow *w = instance(ctx, owner);
    if (!w)
        return nullptr;
    w->openTopic(topic);
    for (int r = 0; r < w->m_contents->count(); ++r)
        if (w->m_contents->item(r)->data(Qt::UserRole).toString() == topic) {
            const QSignalBlocker block(w->m_contents);
            w->m_contents->setCurrentRow(r);
        }
    w->show();
    w->raise();
    return w;
}

} // namespace korvane
