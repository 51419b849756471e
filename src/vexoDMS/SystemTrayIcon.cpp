/*
 * Shows the tray icon and turns clicks on it into calls to the server. The constructor builds the
 * menu, and from then on Qt signals drive the slots: stopping goes to ServerStop, while a plain
 * click and the client entry share one slot. That slot asks the TCP server afresh whether "admin"
 * is connected, so the menu text is a label and decides nothing.
 */
#include "SystemTrayIcon.h"

#include "ServerStop.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoServerController/controller/AppController.h"
#include "vexoServerController/threads/tcpServer/TcpServerManager.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

#include <QAction>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QProcess>

namespace Corvane
{
SystemTrayIcon::SystemTrayIcon(VexoCore::SharedPointerEx<VexoCore::DBSimple> db, QWidget* parent)
    : QWidget(parent), m_db(std::move(db))
{
    m_trayIcon = new QSystemTrayIcon(this);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &SystemTrayIcon::iconActivated);
    m_trayIcon->setIcon(QIcon(IconResource));

    m_menu = new QMenu(this);
    QAction* stop = new QAction("Stop server", m_menu);
    connect(stop, &QAction::triggered, this, &SystemTrayIcon::onStopServerPressed);
    m_menu->addAction(stop);
    m_clientAction = new QAction(m_menu);
    // The TCP server may not be there (a failed listen): the text says "Start client" then.
    try
    {
        updateClientActionText();
    }
    VEXO_CATCH_ALL("main")
    if (m_clientAction->text().isEmpty())
        m_clientAction->setText("Start client");
    connect(m_clientAction, &QAction::triggered, this, &SystemTrayIcon::onStartOrShowClientPressed);
    m_menu->addAction(m_clientAction);

    // The tray icon does not take ownership of the menu, which is why the menu has this widget as
    // its parent.
    m_trayIcon->setContextMenu(m_menu);
    m_trayIcon->show();
}

bool SystemTrayIcon::isClientConnected() const
{
    return SpSingleton<TcpServerManager>::handle()->spVexoTcpServerBase()->containsVexoConnection("admin");
}

void SystemTrayIcon::updateClientActionText()
{
    // The connection is asked before the text is set, so an exception leaves the old text in
    // place.
    m_clientAction->setText(isClientConnected() ? "Show client" : "Start client");
}

void SystemTrayIcon::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    try
    {
        if (reason == QSystemTrayIcon::Context)
            updateClientActionText();
        else if (reason == QSystemTrayIcon::Trigger)
            onStartOrShowClientPressed();
    }
    // An exception must not travel out of a slot into Qt's event loop.
    VEXO_CATCH_ALL("main")
}

void SystemTrayIcon::onStopServerPressed()
{
    // The orderly stop tells the local client first, then ends the event loop.
    ServerStop::request("tray: Stop server", ServerStop::Clients::Close);
}

void SystemTrayIcon::onStartOrShowClientPressed()
{
    try
    {
        if (isClientConnected())
        {
            ServerController::AppController app(m_db.data());
            app.setSign("admin");
            app.setUseThreadSendMode(false);
            app.srShowClient();
            return;
        }
        // The outcome is not examined: a missing client program just does nothing.
        const QString folder = QDir::currentPath();
        // Detached, so the client can outlive the server. With a current directory of /srv/app it
        // runs "/srv/app/vexoscope --started_by_server" in /srv/app.
        QProcess::startDetached(folder + "/" + ClientProgram, {StartedByServerArgument}, folder);
    }
    VEXO_CATCH_ALL("main")
}
} // namespace Corvane
