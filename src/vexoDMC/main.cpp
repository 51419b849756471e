// Entry of the desktop client: application attributes, the web engine, the
// GUI application and the QML engine, start-up, then the event loop.
#include "vexoDMC/Bootstrap.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtWebEngine>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QtWebEngine::initialize();
    QGuiApplication app(argc, argv);
    int exitCode = 0;
    {
        QQmlApplicationEngine engine;
        VexoDesktopMediaClient::Bootstrap::init(engine, app);
        exitCode = QGuiApplication::exec();
    }
    VexoDesktopMediaClient::Bootstrap::stopNetwork();
    return exitCode;
}
