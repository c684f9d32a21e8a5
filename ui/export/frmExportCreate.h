// frmExportCreate: the progress window of an export.
//
// Export shows the window over its owner, disables the owner, writes one volume block per
// key of the selection into `out` with this window as the export's Progress, then enables
// the owner again and deletes the window. Cancel (the button, Esc or a close request) is
// seen when the whole-number percentage next changes; what was written stays in the file.
#pragma once

#include "core/common/Progress.h"
#include "core/export/VolumeExporter.h"

#include <QDialog>

class QIODevice;
class QLabel;
class QProgressBar;
class QPushButton;

namespace platform {
class AnimationWidget;
}
namespace korvane::db {
class Database;
}

namespace korvane {

class frmExportCreate : public QDialog, public Progress {
    Q_OBJECT
public:
    // Completed when every volume was written, Cancelled, or Failed (a write or read error,
    // whose text is put in *why).
    static exporting::ExportResult Export(QWidget *frmParent, const QString &selection, QIODevice &out,
                                          db::Database &database, QString *why = nullptr, bool members = false);

    explicit frmExportCreate(QWidget *parent = nullptr);
    ~frmExportCreate() override;

    // The window of the Export under way, nullptr when none (tests).
    static frmExportCreate *current();

    void status(const QString &text) override;
    void percent(int value) override;
    void yield() override;

    QPushButton *cmdAVI;
    QLabel *lblText;
    QLabel *lblInfo;
    QLabel *lblrem;
    QProgressBar *prgBar;
    QPushButton *cmdCancel;
    platform::AnimationWidget *avi;

public slots:
    void reject() override; // Esc and the Cancel button

protected:
    void closeEvent(QCloseEvent *event) override;
};

} // namespace korvane
