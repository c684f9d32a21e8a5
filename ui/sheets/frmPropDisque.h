// frmPropDisque: the property sheet of one volume, with the pie of used and free space.
#pragma once

#include "ui/sheets/PropertySheet.h"

namespace korvane {

class PieBox;

class frmPropDisque : public PropertySheet {
    Q_OBJECT
public:
    explicit frmPropDisque(QWidget *owner);

    QLabel *picDisque0() const { return m_picDisque0; } // the large image of the volume's type
    PieBox *picDisque1() const { return m_picDisque1; } // the pie
    QLabel *LblDisque(int i) const { return m_lbl[i]; } // 0-14

    // Widens the byte and megabyte columns of the three size rows to their filled-in
    // values, moving the columns and their unit captions right as far as needed, so that
    // the sizes of today's disks show whole. Call after the sizes are written.
    void fitSizeColumns();

private:
    QLabel *m_picDisque0 = nullptr;
    PieBox *m_picDisque1 = nullptr;
    QLabel *m_lbl[15] = {};
    QLabel *m_sizeCaption[3] = {}, *m_bytesUnit[3] = {}, *m_mbUnit[3] = {};
};

} // namespace korvane
