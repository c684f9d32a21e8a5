// frmFind: the search window. Finds files and folders by name pattern in one volume or all
// volumes of the open catalogue and lists them with their folder and volume.
//
// Modeless, one at a time (SearchWindow.h). The search runs on the user-interface thread and
// processes pending events at fixed points, so Stop, Esc, a close request or another
// window's command can interrupt it; after each such point it checks the context's
// state.Searching. The window deletes itself when it unloads; while a search is
// on the stack the deletion waits for the search to end, so the search never runs on a
// deleted window.
//
// "More criteria", a checkable item of the menu bar, opens a group between the boxes and
// the list: size bounds, modification days and the kind (core/search/Criteria.h), combined
// with the pattern under the same cap. Closed (the default) the window is as designed and
// the search takes the name alone.
#pragma once

#include "core/search/Criteria.h"

#include <QList>
#include <QMainWindow>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QSpinBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeView;

namespace platform {
class AnimationWidget;
}

namespace korvane {

class AppContext;
class SearchResultModel;

// A volume of the scope list, as the browser's tree shows it.
struct SearchScopeVolume {
    qint32 volId = 0;
    QString text;
};

// What a result's popup menu does, given the result's key; the start-up wires them to the
// browser. A command without a function is left out of the menu.
struct SearchResultCommands {
    std::function<QString(const QString &key)> catalogPath;   // "C:\\DIR\\name"
    std::function<QString(const QString &key)> connectedPath; // "" when the disk is not connected
    std::function<void(const QString &key)> showInBrowser;
};

class frmFind : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int MaxItems = 3000;

    // Loads the window: settings, history, texts, geometry; not shown. `owner` (may be null)
    // keeps the window above it.
    explicit frmFind(AppContext &ctx, QWidget *owner = nullptr);
    ~frmFind() override;

    // Clears the scope list and fills it with "All Volumes" (0) and `volumes` (those under
    // the browser tree's root, in tree order), each with its VolID; selects `volId`, or "All
    // Volumes" when no entry has it.
    void FillSearchScope(const QList<SearchScopeVolume> &volumes, qint32 volId);

    void cmdSearch_Click(); // Search, Enter
    void cmdStop_Click();   // Stop, Esc, and the end of every search
    bool isSearching() const { return m_inSearch; }

    void setResultCommands(SearchResultCommands commands) { m_commands = std::move(commands); }
    // How the results' popup is shown; tests replace it to look at the menu instead.
    void setPopupRunner(std::function<void(QMenu *, const QPoint &)> runner) { m_popupRunner = std::move(runner); }
    void resultRightClick(const QPoint &pos); // at a position in the list's viewport

    // Called at every point where the search processes events (tests act there).
    void setYieldHook(std::function<void()> hook) { m_yieldHook = std::move(hook); }

    QComboBox *cboSearch() const { return m_cboSearch; }
    QComboBox *cboWhere() const { return m_cboWhere; }
    QPushButton *cmdStop() const { return m_cmdStop; }
    QPushButton *cmdSearch() const { return m_cmdSearch; }
    QPushButton *cmdAVI() const { return m_cmdAVI; }
    QTreeView *lstResult() const { return m_lstResult; }
    SearchResultModel *results() const { return m_results; }
    platform::AnimationWidget *animation() const { return m_animation; }
    QLabel *panel(int i) const { return m_panel[i]; }
    QWidget *client() const { return m_client; }
    QFrame *statusBarPic() const { return m_bStatus; }
    QAction *moreCriteria() const { return m_moreCriteria; }
    QGroupBox *criteriaGroup() const { return m_fraCriteria; }
    void setCriteriaShown(bool shown);
    // What the group asks for; empty while it is closed.
    search::Criteria criteria() const;

signals:
    void unloaded(); // the close went through; the window is deleted next

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SearchResultCommands m_commands;
    std::function<void(QMenu *, const QPoint &)> m_popupRunner;
    void buildWidgets();
    void buildCriteria();
    void layoutControls();
    void readHistory();
    void writeHistory();
    void setIdle(bool idle);
    void yieldEvents();
    bool running() const;
    void unload();

    AppContext &m_ctx;
    QWidget *m_client = nullptr;
    QFrame *m_toolBarPic = nullptr, *m_bStatus = nullptr;
    QLabel *m_zlbl[2] = {nullptr, nullptr};
    QLabel *m_panel[2] = {nullptr, nullptr};
    QComboBox *m_cboSearch = nullptr, *m_cboWhere = nullptr;
    QPushButton *m_cmdStop = nullptr, *m_cmdSearch = nullptr, *m_cmdAVI = nullptr;
    QTreeView *m_lstResult = nullptr;
    SearchResultModel *m_results = nullptr;
    platform::AnimationWidget *m_animation = nullptr;
    QAction *m_moreCriteria = nullptr;
    QGroupBox *m_fraCriteria = nullptr;
    QCheckBox *m_chkMin = nullptr, *m_chkMax = nullptr, *m_chkAfter = nullptr, *m_chkBefore = nullptr;
    QSpinBox *m_minValue = nullptr, *m_maxValue = nullptr;
    QComboBox *m_minUnit = nullptr, *m_maxUnit = nullptr, *m_cboKind = nullptr;
    QDateEdit *m_dateAfter = nullptr, *m_dateBefore = nullptr;
    int m_listTop = 0; // the list's top edge as designed, with the group closed

    QString m_pattern;       // of the running search
    bool m_inSearch = false; // the search loop is on the stack
    bool m_closing = false;  // the close went through
    bool m_refocus = false;  // the pattern box had the focus when the search began
    bool m_unloaded = false;
    std::function<void()> m_yieldHook;
};

} // namespace korvane
