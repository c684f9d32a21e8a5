// frmVolumeChoose: the drive chooser of the add command.
//
// Lists the drives present now (A to Z) as large icons by drive type; OK takes the selected
// drive, a double click takes the drive under the pointer when the button comes up. The
// window exists only during ShowModal.
#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace platform {
class DriveTable;
}

namespace korvane {

class frmVolumeChoose : public QDialog {
    Q_OBJECT
public:
    frmVolumeChoose(QWidget *frmParent, platform::DriveTable &table);

    // The chosen drive letter, "" when the user cancelled (or there was no drive).
    static QString ShowModal(QWidget *frmParent, platform::DriveTable &table);

    QLabel *zlbl;
    QListWidget *lstvUnit;
    QPushButton *cmdOk;
    QPushButton *cmdCancel;

    QString chosen() const { return m_chosen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_chosen;
    bool m_doubleClick = false;
};

} // namespace korvane
