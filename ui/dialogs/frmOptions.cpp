/*
 * Builds the options window from fixed design coordinates and moves values between its controls
 * and the application state. ShowModal runs the sequence: fill copies the state into the controls,
 * applyUpdateRule enables the dependent buttons, and only then does m_ready let languageClicked
 * show its message. OK calls store, which writes the controls back, and sets m_changed, the result
 * of ShowModal; Cancel just hides the window.
 */
#include "ui/dialogs/frmOptions.h"

#include "core/app/AppContext.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "ui/common/ButtonRow.h"
#include "ui/common/DialogDriver.h"
#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace korvane {

namespace {

// Names and positions a new control and hands it back, so creation fits in one assignment. The
// rectangle is relative to the control's parent: chkUseLastUseFile at 360, 360 lies inside zfrm0,
// not at that spot of the window.
template <class W> W *place(W *w, const char *name, int left, int top, int width, int height)
{
    w->setObjectName(QLatin1String(name));
    w->setGeometry(twipsRect(left, top, width, height));
    return w;
}

} // namespace

frmOptions::frmOptions(AppContext &ctx, QWidget *frmParent)
    : QDialog(frmParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("3000"));
    setFixedSize(designX(5370), designY(6555));

    // The tab strip only frames the controls; the frames sit over it at form positions.
    tabGene = place(new QTabWidget(this), "tabGene", 60, 120, 5235, 5880);
    tabGene->addTab(new QWidget, QStringLiteral("3001"));
    tabGene->setTabToolTip(0, QStringLiteral("3002"));
    tabGene->setFocusPolicy(Qt::NoFocus);

    // The frames are children of the dialog, not of the tab page, and must be created after
    // tabGene, because later siblings are stacked above earlier ones. They leave vertical gaps of
    // 105: zfrm0 ends at 600 + 855 = 1455 and zfrm1 begins at 1560.
    zfrm0 = place(new QGroupBox(QStringLiteral("3003"), this), "zfrm0", 240, 600, 4875, 855);
    chkUseLastUseFile = place(new QCheckBox(QStringLiteral("3004"), zfrm0), "chkUseLastUseFile", 360, 360, 4455, 255);

    zfrm1 = place(new QGroupBox(QStringLiteral("3005"), this), "zfrm1", 240, 1560, 4875, 1455);
    chkUpdate = place(new QCheckBox(QStringLiteral("3006"), zfrm1), "chkUpdate", 360, 360, 4395, 255);
    optUpdate[0] = place(new QRadioButton(QStringLiteral("3007"), zfrm1), "optUpdate0", 720, 660, 4095, 315);
    optUpdate[1] = place(new QRadioButton(QStringLiteral("3008"), zfrm1), "optUpdate1", 720, 1020, 4035, 255);

    // Radio buttons with the same parent exclude each other, so the separate parents zfrm1 and
    // zfrm3 keep the update choice and the language choice independent.
    zfrm3 = place(new QGroupBox(QStringLiteral("3014"), this), "zfrm3", 240, 3120, 4875, 855);
    optLang0 = place(new QRadioButton(QStringLiteral("3015"), zfrm3), "optLang0", 840, 360, 1200, 255);
    optLang10000 = place(new QRadioButton(QStringLiteral("3016"), zfrm3), "optLang10000", 2580, 360, 1200, 255);

    zfrmDisks = place(new QGroupBox(QStringLiteral("3456"), this), "zfrmDisks", 240, 4080, 4875, 735);
    chkWatchDisks = place(new QCheckBox(QStringLiteral("3457"), zfrmDisks), "chkWatchDisks", 360, 330, 4455, 255);
    zfrm4 = place(new QGroupBox(QStringLiteral("3510"), this), "zfrm4", 240, 4920, 4875, 975);
    chkArchiveContents = place(new QCheckBox(QStringLiteral("3504"), zfrm4), "chkArchiveContents", 360, 330, 4395, 255);
    chkChecksums = place(new QCheckBox(QStringLiteral("3505"), zfrm4), "chkChecksums", 360, 630, 4395, 255);

    const ButtonRow row = okCancelRow(
        this, 2880, 6105,
        [this] {
            store();
            m_changed = true;
            hide();
        },
        [this] { hide(); });
    cmdOk = row.ok;
    cmdCancel = row.cancel;

    // The clicked signal is not emitted by setChecked, so fill can set these controls without
    // running either handler.
    connect(chkUpdate, &QCheckBox::clicked, this, [this] { applyUpdateRule(); });
    connect(optLang0, &QRadioButton::clicked, this, [this] { languageClicked(); });
    connect(optLang10000, &QRadioButton::clicked, this, [this] { languageClicked(); });

    removeSystemMenu(this);
    TranslateForm(this);
}

void frmOptions::fill()
{
    const AppState &st = m_ctx.state;
    chkUseLastUseFile->setChecked(st.settings.useLastUseFile);
    chkUpdate->setChecked(st.settings.update);
    chkWatchDisks->setChecked(st.settings.watchDisks);
    chkArchiveContents->setChecked(st.settings.archiveContents);
    chkChecksums->setChecked(st.settings.checksums);
    // A stored value without a button leaves every button clear, and OK keeps that value.
    const int method = st.settings.updateMethod;
    if (method == 0 || method == 1)
        optUpdate[method]->setChecked(true);
    if (st.LanguageNext == 0)
        optLang0->setChecked(true);
    else if (st.LanguageNext == 10000)
        optLang10000->setChecked(true);
}

// The method buttons are only disabled, not cleared, so the choice survives while updating is off
// and store still saves it.
void frmOptions::applyUpdateRule()
{
    for (QRadioButton *b : optUpdate)
        b->setEnabled(chkUpdate->isChecked());
}

// The message appears at most once per window: m_ready is dropped after it, and later clicks on
// either language stay silent.
void frmOptions::languageClicked()
{
    if (!m_ready)
        return;
    MsgBox(m_ctx.prompt(), this, LoadText(text::MsgOptionOnRestart), MsgButtons::Ok, MsgIcon::Information,
           windowTitle());
    m_ready = false;
}

void frmOptions::store()
{
    AppState &st = m_ctx.state;
    st.settings.useLastUseFile = chkUseLastUseFile->isChecked();
    st.settings.update = chkUpdate->isChecked();
    st.settings.watchDisks = chkWatchDisks->isChecked();
    st.settings.archiveContents = chkArchiveContents->isChecked();
    st.settings.checksums = chkChecksums->isChecked();
    if (optUpdate[0]->isChecked())
        st.settings.updateMethod = 0;
    else if (optUpdate[1]->isChecked())
        st.settings.updateMethod = 1;
    if (optLang0->isChecked())
        st.LanguageNext = 0;
    else if (optLang10000->isChecked())
        st.LanguageNext = 10000;
}

bool frmOptions::ShowModal(AppContext &ctx, QWidget *frmParent)
{
    frmOptions w(ctx, frmParent);
    w.m_changed = false;
    w.m_ready = false;
    w.fill();
    // Needed after fill, because setChecked does not run the click handler; without it the method
    // buttons would stay enabled when updating is off.
    w.applyUpdateRule();
    CenterOver(frmParent, &w);
    w.m_ready = true;
    DialogDriver<frmOptions>::exec(w);
    return w.m_changed;
}

} // namespace korvane
