// frmAbout: the about box, shown modally over the browser window.
#pragma once

#include <QDialog>

class QLabel;

namespace korvane {

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *owner);
    // Loads the box centred over `owner`, runs it and unloads it.
    static void ShowModal(QWidget *owner);

    QLabel *versionLabel() const { return m_version; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_version = nullptr;
};

} // namespace korvane
