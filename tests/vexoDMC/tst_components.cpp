// The client's QML component library under Qt Quick Test: the test files in
// qml/ run against the components compiled into the client's resources, with
// the real event filter installed on the application, the real list models,
// a settings file in a temporary folder and small stand-ins for what the main
// window provides (qml/support).
#include "DisplayServer.h"
#include "TableControllerStandIn.h"

#include "vexoClientController/controller/EventFilter.h"
#include "vexoClientController/model/OriginalModel.h"
#include "vexoClientController/model/ProxyModel.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoDMC/qmlvlc/QmlVlc.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QWindow>
#include <QtQuickTest>
#include <QtTest>

// Keys sent to a given window (Qt Quick Test sends them to the test's own
// window only).
class WindowKeys : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void keyClick(QObject* window, int key)
    {
        if (auto* target = qobject_cast<QWindow*>(window))
            QTest::keyClick(target, Qt::Key(key));
    }
};

// What the X server shows, and real clicks through it, for the test files.
class DisplayServerProbe : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE bool available() const { return DisplayServer::available(); }
    // Viewable in the X server and exposed in Qt.
    Q_INVOKABLE bool isShown(QObject* window) const
    {
        return DisplayServer::isShown(qobject_cast<QWindow*>(window));
    }
    Q_INVOKABLE bool click(QObject* item) const
    {
        return DisplayServer::click(qobject_cast<QQuickItem*>(item));
    }
};

class ComponentsSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable() { qApp->installEventFilter(&m_eventFilter); }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        Q_INIT_RESOURCE(vexoDMC);
        QmlVlc::registerTypes();
        qmlRegisterType<OriginalModel>("VEXO", 1, 0, "OriginalModel");
        qmlRegisterType<ProxyModel>("VEXO", 1, 0, "ProxyModel");
        qmlRegisterType<TableControllerStandIn>("VexoTest", 1, 0, "TableControllerStandIn");
        m_settings.reset(
            new VexoCore::SettingsSimple(m_folder.filePath("components.conf"), QSettings::IniFormat));
        QQmlContext* context = engine->rootContext();
        context->setContextProperty("EVENT_FILTER", &m_eventFilter);
        context->setContextProperty("SETTINGS", m_settings.data());
        context->setContextProperty("WINDOW_KEYS", &m_windowKeys);
        context->setContextProperty("DISPLAY_SERVER", &m_displayServer);
        context->setContextProperty("SCREENSHOT_DIR", QString(CORVANE_BINARY_DIR) + "/tests/screenshots");
    }

private:
    ClientBase::EventFilter m_eventFilter;
    WindowKeys m_windowKeys;
    DisplayServerProbe m_displayServer;
    QTemporaryDir m_folder;
    QScopedPointer<VexoCore::SettingsSimple> m_settings;
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QDir().mkpath(QString(CORVANE_BINARY_DIR) + "/tests/screenshots");
    ComponentsSetup setup;
    return quick_test_main_with_setup(argc, argv, "components", CORVANE_SOURCE_DIR "/tests/vexoDMC/qml",
                                      &setup);
}

#include "tst_components.moc"
