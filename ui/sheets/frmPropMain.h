// frmPropMain: the property sheet of the whole file ("All Volumes").
//
// Shows the folder and file counts and the volumes of each drive type; filled by the
// manager (sProperty), which owns the decision of when.
#pragma once

#include "ui/sheets/PropertySheet.h"

namespace korvane {

class frmPropMain : public PropertySheet {
    Q_OBJECT
public:
    explicit frmPropMain(QWidget *owner);

    QLabel *picMain(int i) const { return i == 0 ? m_picMain : nullptr; }
    QLabel *picInfo(int i) const { return m_picInfo[i]; } // 0-7
    QLabel *lblInfo(int i) const { return m_lblInfo[i]; } // 0-9
    // The picture numbers of the small image list shown by picInfo(0..7).
    static constexpr int kInfoPictures[8] = {9, 8, 1, 2, 3, 4, 5, 6};

private:
    QLabel *m_picMain = nullptr;
    QLabel *m_picInfo[8] = {};
    QLabel *m_lblInfo[10] = {};
};

} // namespace korvane
