// HelpWindow: the program's help, a contents page, a keyword index and the topic pages.
//
// The pages are compiled in, one set per help file name: the help file chosen at start-up
// ("KorvaneU.hlp" or "KorvaneF.hlp" beside the program) picks the set ":/help/KorvaneU/"
// or ":/help/KorvaneF/". One window at a time, modeless, deleted when closed.
#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;

namespace korvane {

class AppContext;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // The help file of this run (a full path); set once at start-up.
    static void setHelpFile(const QString &path);
    static QString helpFile();
    // The resource folder of the help file's pages; "" when there is no such set.
    static QString pagesFolder(const QString &helpFile);

    // Open (or bring up) the window on its contents, its index with `keyword` typed in,
    // or one topic (the context help of a control). nullptr when the pages are missing,
    // after telling the user through the context's prompt.
    static HelpWindow *showContents(AppContext &ctx, QWidget *owner);
    static HelpWindow *showIndex(AppContext &ctx, QWidget *owner, const QString &keyword);
    static HelpWindow *showTopic(AppContext &ctx, QWidget *owner, const QString &topic);
    // Closes the window if it is open (the program is ending).
    static void closeWindow();

    QTabWidget *tabs() const { return m_tabs; }
    QLineEdit *keywordBox() const { return m_keyword; }
    QListWidget *indexList() const { return m_index; }
    QListWidget *contentsList() const { return m_contents; }
    QTextBrowser *page() const { return m_page; }
    QString currentTopic() const { return m_topic; }
    void openTopic(const QString &topic);

private:
    HelpWindow(const QString &folder, const QString &appName);
    static HelpWindow *instance(AppContext &ctx, QWidget *owner);
    void filterIndex(const QString &text);

    QString m_folder;
    QString m_topic;
    QTabWidget *m_tabs = nullptr;
    QListWidget *m_contents = nullptr;
    QLineEdit *m_keyword = nullptr;
    QListWidget *m_index = nullptr;
    QTextBrowser *m_page = nullptr;
    static QPointer<HelpWindow> s_window;
};

} // namespace korvane
