// frmPropFile: the property sheet of one file.
#pragma once

#include "ui/sheets/PropertySheet.h"

namespace korvane {

class frmPropFile : public PropertySheet {
    Q_OBJECT
public:
    explicit frmPropFile(QWidget *owner);

    QLabel *picFile(int i) const { return i == 0 ? m_picFile : nullptr; }
    QLabel *lblFile(int i) const { return m_lblFile[i]; }    // 0 name, 1 size, 2 date, 3 path
    QCheckBox *chkFile(int i) const { return m_chkFile[i]; } // in the order of kAttributeBits

private:
    QLabel *m_picFile = nullptr;
    QLabel *m_lblFile[4] = {};
    QList<QCheckBox *> m_chkFile;
};

} // namespace korvane
