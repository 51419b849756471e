#pragma once
// Start-up of the desktop client, once, on the GUI thread before the event
// loop: fonts, event filter, settings and their defaults, log, video kit,
// QML types, peers manager, network thread, QML engine with its context
// properties and root files, and the probe that makes sure a media server
// answers (starting the local one when none does). A failure ends the
// process with exit code 1.
// Thread: GUI. Static only; the objects it makes are program-wide singletons.
#include "vexoCore/BootstrapBase.h"

#include <QString>

class QGuiApplication;
class QQmlApplicationEngine;

namespace VexoDesktopMediaClient
{
class Bootstrap : public VexoCore::BootstrapBase
{
public:
    static void init(QQmlApplicationEngine& engine, QGuiApplication& app);
    // Ends the network thread; called once the event loop has ended, while
    // the application object still exists (the thread's reconnect attempts
    // use it).
    static void stopNetwork();

    // The installation root: BootstrapBase::setRootFolder/rootFolder.
    static QString etcFolder();
    static QString mainLogFolder();
    // The media server program the client starts when none answers.
    static QString serverProgramPath();

    static void initFonts();
    static void initSettingsDefaults();
    static void initMediaLog();
    static void initVLC();
    static void initQmlTypes();
    static void registerQmlTypes();
    static void initClientNetwork();
    static void initQmlEngine(QQmlApplicationEngine& engine);
    static void initServer();
};
} // namespace VexoDesktopMediaClient
