// frmCopies: the windows of the copy questions (core/search/Copies.h) on the open catalogue.
//
// Duplicates: a minimum size and the volumes to look at (all at first), then the groups
// of copies in a tree, group -> copies, with the space the extra copies take in all.
// Single copies: one volume, the volumes that count as holding copies (every other one at
// first) and a minimum size, then the files only that volume holds, largest first, with
// their count and total size. Both say how files were compared. "Show in browser" (the
// button, the popup of a copy, a double click) hands the copy's key to the browser.
//
// Modeless; it deletes itself when closed. The answers are those of the moment Find was
// pressed: the window closes itself when the catalogue is closed or a volume changes, so
// it never shows copies that are gone. Message boxes go through the prompt seam.
#pragma once

#include "ui/search/frmFind.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace korvane {

class AppContext;

class frmCopies : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Duplicates, SingleCopies };

    // `volumes`: the browser's volumes in tree order; `volId` the one chosen for single
    // copies (the first when 0 or unknown).
    frmCopies(AppContext &ctx, Mode mode, const QList<SearchScopeVolume> &volumes, qint32 volId,
              QWidget *owner = nullptr);

    void setShowInBrowser(std::function<void(const QString &key)> show) { m_showInBrowser = std::move(show); }
    void cmdFind_Click();
    void cmdShow_Click(); // the selected copy

    Mode mode() const { return m_mode; }
    QSpinBox *minSize() const { return m_minValue; }
    QComboBox *minUnit() const { return m_minUnit; }
    QComboBox *cboVolume() const { return m_cboVolume; } // single copies only
    QListWidget *volumes() const { return m_volumes; }   // to look at, or to compare with
    QTreeWidget *tree() const { return m_tree; }
    QLabel *total() const { return m_total; }
    QLabel *grouping() const { return m_grouping; }
    QPushButton *cmdFind() const { return m_cmdFind; }
    QPushButton *cmdShow() const { return m_cmdShow; }

    static constexpr int KeyRole = Qt::UserRole + 1;

private:
    void fillCompareList();
    QList<qint32> checkedVolumes() const;
    void report(const QString &message);

    AppContext &m_ctx;
    Mode m_mode;
    QList<SearchScopeVolume> m_allVolumes;
    std::function<void(const QString &)> m_showInBrowser;
    QSpinBox *m_minValue = nullptr;
    QComboBox *m_minUnit = nullptr, *m_cboVolume = nullptr;
    QListWidget *m_volumes = nullptr;
    QTreeWidget *m_tree = nullptr;
    QLabel *m_total = nullptr, *m_grouping = nullptr;
    QPushButton *m_cmdFind = nullptr, *m_cmdShow = nullptr;
};

} // namespace korvane
