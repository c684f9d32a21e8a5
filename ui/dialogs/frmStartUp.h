// frmStartUp: the splash shown while the program starts.
//
// Loading it shows the hourglass, makes the browser window its owner (so it stays above
// it), sizes it to its picture, translates it, centres it on the screen and writes the
// version. Closing it gives it back its former owner; destroying it puts the normal
// pointer back. The browser window's a_Start closes it; the entry procedure owns it.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace korvane {

class frmStartUp : public QWidget {
    Q_OBJECT
public:
    explicit frmStartUp(QWidget *browserWindow);
    ~frmStartUp() override;

    QLabel *versionLabel() const { return m_version; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QWidget> m_savedOwner;
    QLabel *m_version = nullptr;
    bool m_cursorShown = false;
};

} // namespace korvane
