// frmVolumeUpdateName: the choice among the volumes of one label recorded from one drive.
//
// ChooseVolume looks the volumes up in the context's open catalogue and shows the
// window only when there are several. The window hides itself on OK and Cancel so that
// ChooseVolume can read the choice; it is unloaded when ChooseVolume returns.
#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace korvane {

class AppContext;

class frmVolumeUpdateName : public QDialog {
    Q_OBJECT
public:
    // Results of ChooseVolume.
    enum Result { Failed = -2, Cancelled = -1, NoneFound = 0, OneFound = 1, Chosen = 2 };

    explicit frmVolumeUpdateName(QWidget *frmParent);

    // NoneFound, OneFound (not shown), Chosen (picked among several) or Cancelled; retID
    // receives the VolID for OneFound and Chosen. Failed when the catalogue could not be
    // read, after a message that says why.
    static int ChooseVolume(AppContext &ctx, QWidget *frmParent, const QString &Lecteur, const QString &ReelName,
                            qint32 &retID);

    QLabel *lblInfo;
    QListWidget *lstvUnit;
    QPushButton *cmdOk;
    QPushButton *cmdCancel;

private:
    bool m_ok = false;
};

} // namespace korvane
