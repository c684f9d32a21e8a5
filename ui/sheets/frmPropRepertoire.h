// frmPropRepertoire: the property sheet of one folder.
#pragma once

#include "ui/sheets/PropertySheet.h"

namespace korvane {

class frmPropRepertoire : public PropertySheet {
    Q_OBJECT
public:
    explicit frmPropRepertoire(QWidget *owner);

    QLabel *picRep(int i) const { return i == 0 ? m_picRep : nullptr; }
    QLabel *lblRep(int i) const { return m_lblRep[i]; }    // 0 name, 1 type, 2 date, 3 path
    QCheckBox *chkRep(int i) const { return m_chkRep[i]; } // in the order of kAttributeBits

private:
    QLabel *m_picRep = nullptr;
    QLabel *m_lblRep[4] = {};
    QList<QCheckBox *> m_chkRep;
};

} // namespace korvane
