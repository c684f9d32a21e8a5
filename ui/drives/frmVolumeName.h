// frmVolumeName: asks for the description of a disk (at most 50 characters, the width of
// VolName). OK is enabled exactly while the text is not empty. The window exists only
// during ShowModal.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace korvane {

class frmVolumeName : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxLength = 50;

    explicit frmVolumeName(QWidget *owner);

    // The entered text as typed (spaces kept), "" when cancelled. `picture` is the number of
    // the drive picture to show (1-6), 0 for none. Centred over `owner`, the browser window.
    static QString ShowModal(QWidget *owner, const QString &def, int picture = 0);

    QLabel *picIco;
    QLabel *zlbl;
    QLineEdit *txt;
    QPushButton *cmdOk;
    QPushButton *cmdCancel;

private:
    QString m_result;
};

} // namespace korvane
