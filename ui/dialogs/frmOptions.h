// frmOptions: the options dialog. Edits the in-memory settings (UseLastUseFile, Update,
// UpdateMethod, WatchDisks, ArchiveContents, Checksums) and LanguageNext of the context's state; they reach the
// settings store when the program ends. The window exists only during ShowModal.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace korvane {

class AppContext;

class frmOptions : public QDialog {
    Q_OBJECT
public:
    frmOptions(AppContext &ctx, QWidget *frmParent);

    // True when closed with OK (changed or not), false with Cancel; Cancel writes nothing.
    static bool ShowModal(AppContext &ctx, QWidget *frmParent);

    QTabWidget *tabGene;
    QGroupBox *zfrm0, *zfrm1, *zfrm3, *zfrm4;
    QCheckBox *chkUseLastUseFile;
    QCheckBox *chkUpdate;
    QCheckBox *chkArchiveContents, *chkChecksums;
    QRadioButton *optUpdate[2];
    QRadioButton *optLang0, *optLang10000;
    QGroupBox *zfrmDisks;
    QCheckBox *chkWatchDisks;
    QPushButton *cmdOk;
    QPushButton *cmdCancel;

private:
    void fill();
    void applyUpdateRule();
    void languageClicked();
    void store();

    AppContext &m_ctx;
    bool m_changed = false;
    bool m_ready = false; // false while the controls are filled, and after the language message
};

} // namespace korvane
