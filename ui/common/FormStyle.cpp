#include "ui/common/FormStyle.h"

#include "ui/common/ServerObjects.h"

#include <QApplication>
#include <QDirIterator>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace korvane {

namespace {

const char *const kServerProperty = "korvaneFormServer";

// The server of the nearest window up the chain of owners that has one.
const ServerObjects *formServer(const QWidget *form)
{
    for (const QWidget *w = form; w; w = w->parentWidget()) {
        const QVariant v = w->property(kServerProperty);
        if (v.isValid())
            return v.value<const ServerObjects *>();
    }
    return nullptr;
}

// The utility server does it when it is running; windows made without it (tests, tools)
// get the same flags locally.
template <typename Call> bool throughServer(const QWidget *form, Call call)
{
    const ServerObjects *server = formServer(form);
    if (!server || !server->SrvForm)
        return false;
    try {
        call(*server);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

void setFormServer(QWidget *owner, const ServerObjects *server)
{
    owner->setProperty(kServerProperty, QVariant::fromValue(server));
}

void removeSystemMenu(QWidget *form)
{
    if (!form || throughServer(form, [form](const ServerObjects &server) { RemoveSysMenu(server, form); }))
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
    if (!form || throughServer(form, [form](const ServerObjects &server) { CenterWindow(server, form); }))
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
    // Every size rendered from the drawing, so each place gets a picture made for its size.
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons/hicolor"), {QStringLiteral(KORVANE_APP_ID ".png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        icon.addFile(it.next());
    return icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon) : icon;
}

} // namespace korvane
