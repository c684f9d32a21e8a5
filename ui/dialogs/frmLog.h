// frmLog: the modal window that shows the warnings collected during a disk scan.
//
// ShowLog creates the window, shows it modally over its parent and deletes it when the user
// closes it. The text box fills the window whatever its size; the user can select and copy
// the text but not edit it.
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace korvane {

class frmLog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxText = 32000;

    explicit frmLog(QWidget *parent = nullptr);
    // Shows `msg` (its first 32000 characters) centred over frmParent; returns when closed.
    static void ShowLog(QWidget *frmParent, const QString &msg);

    QPlainTextEdit *txtLog;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutText();
};

} // namespace korvane
