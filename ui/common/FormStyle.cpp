#include "ui/common/FormStyle.h"

#include "ui/common/ServerObjects.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace korvane {

namespace {

// The utility server does it when it is running; windows made without it (tests, tools)
// get the same flags locally.
template <typename Call> bool throughServer(Call call)
{
    if (!serverObjects().SrvForm)
        return false;
    try {
        call();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

void removeSystemMenu(QWidget *form)
{
    if (!form || throughServer([form] { RemoveSysMenu(form); }))
        return;
    const bool wasVisible = form->isVisible();
    Qt::WindowFlags f = form->windowFlags();
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    f &= ~(Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint
           | Qt::WindowContextHelpButtonHint);
    form->setWindowFlags(f);
    if (wasVisible)
        form->show();
}

void centerOnScreen(QWidget *form)
{
    if (!form || throughServer([form] { CenterWindow(form); }))
        return;
    const QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = form->frameGeometry().size();
    form->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

QIcon applicationIcon()
{
    const QString path = QStringLiteral(":/icons/korvane.png");
    return QFile::exists(path) ? QIcon(path) : QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
}

} // namespace korvane
