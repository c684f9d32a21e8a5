// frmExport: the dialog where the user ticks the volumes to export.
//
// ShowModal builds the dialog, runs it and deletes it before returning. It answers the
// selection text (each chosen volume key followed by ";", in list order), or "" when the
// user cancelled or the catalogue holds no volume (after telling the user through `prompt`).
// Main thread only.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>

class QListWidget;
class QPushButton;

namespace korvane {

class UserPrompt;

struct ExportChoiceItem {
    QString key;  // "V" + VolID in hexadecimal
    QString text; // the volume's description
    QIcon icon;
};

class frmExport : public QDialog {
    Q_OBJECT
public:
    static QString ShowModal(UserPrompt &prompt, QWidget *frmParent, const QList<ExportChoiceItem> &volumes);

    explicit frmExport(UserPrompt &prompt, QWidget *parent = nullptr);

    QListWidget *lstvVol;
    QPushButton *cmdSelectAll;
    QPushButton *cmdSelectNone;
    QPushButton *cmdOk;
    QPushButton *cmdCancel;

    const QString &result() const { return m_result; }

private:
    void ok();
    UserPrompt &m_prompt;
    QString m_result;
};

} // namespace korvane
