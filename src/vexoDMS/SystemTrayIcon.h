#pragma once
// The media server's icon in the desktop's notification area, with a
// two-entry menu: "Stop server" (the orderly stop, which first tells the
// local client) and "Start client" / "Show client" (starts the desktop
// client from the server's current directory, or brings the local client,
// signed in as "admin", to the front).
// Thread: the main (GUI) thread. Owner: start-up makes it and the
// application's about-to-quit deletes it (or the orderly stop, whichever
// comes first). The widget itself is never shown; it only owns the tray
// objects.
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QSystemTrayIcon>
#include <QWidget>

class QAction;
class QMenu;

namespace Corvane
{
class SystemTrayIcon : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char* IconResource = ":/vexoDMS/img/common/white_app_icon.ico";
    // The desktop client, in the server's current directory.
    static constexpr const char* ClientProgram = "vexoscope";
    static constexpr const char* StartedByServerArgument = "--started_by_server";

    // db: the start-up connection, used only for the notices to the client.
    explicit SystemTrayIcon(VexoCore::SharedPointerEx<VexoCore::DBSimple> db, QWidget* parent = nullptr);
    ~SystemTrayIcon() override = default;

    // True when the TCP server holds an authenticated connection under "admin".
    bool isClientConnected() const;
    // "Show client" while the local client is connected, else "Start client".
    void updateClientActionText();

    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    QMenu* menu() const { return m_menu; }

public slots:
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void onStopServerPressed();
    void onStartOrShowClientPressed();

private:
    VexoCore::SharedPointerEx<VexoCore::DBSimple> m_db;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_clientAction = nullptr;
};
} // namespace Corvane
