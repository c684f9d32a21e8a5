// frmPropFile: the property sheet of one file: name, size, date, folder, attributes and,
// when the file was recorded with one, its content checksum.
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
    // The content checksum in hex; "" hides the row (a file recorded without one).
    void showChecksum(const QString &hex);
    QLabel *lblChecksum() const { return m_lblSum; }

private:
    QLabel *m_picFile = nullptr;
    QLabel *m_lblFile[4] = {};
    QList<QCheckBox *> m_chkFile;
    QLabel *m_lblSumTitle = nullptr;
    QLabel *m_lblSum = nullptr;
};

} // namespace korvane
