#pragma once
// What QML cannot do by itself: keyboard and mouse state, the clipboard, file
// and URL helpers, lookups of QML objects by name and id, an image-to-Base64
// encoder and the application's override cursor. Published to QML as
// "DESKTOP_UTILS". Thread: GUI. Owner: the client's start-up (a program-wide
// singleton).
#include "vexoCore/Utils.h"

#include <QDir>
#include <QObject>
#include <QUrl>
#include <QVariant>

namespace ClientBase
{
class DesktopUtils : public VexoCore::Utils
{
    Q_OBJECT
    Q_PROPERTY(Qt::MouseButtons mouseButtons READ mouseButtons)
    Q_PROPERTY(Qt::KeyboardModifiers modifiers READ keyboardModifiers)
    Q_PROPERTY(bool isControlPressed READ isControlPressed)
    Q_PROPERTY(bool isAltPressed READ isAltPressed)
    Q_PROPERTY(bool isShiftPressed READ isShiftPressed)
    Q_PROPERTY(QString buildDate READ buildDate CONSTANT)
    Q_PROPERTY(QString qtVersion READ qtVersion CONSTANT)
    Q_PROPERTY(QString exportDir READ exportDir)
    Q_PROPERTY(Qt::CursorShape cursorShape READ cursorShape WRITE setCursorShape NOTIFY cursorShapeChanged)

public:
    explicit DesktopUtils(QObject* parent = nullptr);

    Q_INVOKABLE void addEventFilter(const QVariant& qmlWindow);
    Q_INVOKABLE void removeEventFilter(const QVariant& qmlWindow);
    Q_INVOKABLE QString urlToPath(const QUrl& url) const;
    // A new UUID in braces.
    Q_INVOKABLE QString generateUUID() const;
    // The parts of a camera address (PROTOCOL, LOGIN, PASSWORD, IP, PORT, OPTIONS).
    Q_INVOKABLE QJsonObject parseUrl(const QString& url) const;
    Q_INVOKABLE QString pathToDir(const QString& filePath) const;
    Q_INVOKABLE QString idToString(QObject* object) const;
    Q_INVOKABLE QObject* findChildByName(QObject* rootObject, const QString& name) const;
    Q_INVOKABLE QList<QObject*> findChildrenByName(QObject* rootObject, const QString& name) const;

    Q_INVOKABLE Qt::KeyboardModifiers keyboardModifiers() const;
    Q_INVOKABLE Qt::MouseButtons mouseButtons() const;
    Q_INVOKABLE bool isControlPressed() const;
    Q_INVOKABLE bool isAltPressed() const;
    Q_INVOKABLE bool isShiftPressed() const;

    Q_INVOKABLE QString getClipboardText() const;
    Q_INVOKABLE void setClipboardText(const QString& text);
    Q_INVOKABLE void openUrl(const QString& file);
    Q_INVOKABLE QString imageToBase64(const QString& path) const;

    QString buildDate() const;
    QString qtVersion() const;
    QString exportDir() const;
    Qt::CursorShape cursorShape() const;

public slots:
    void setCursorShape(Qt::CursorShape cursorShape);

signals:
    void cursorShapeChanged(Qt::CursorShape cursorShape);
    // Emitted by the client's start-up once a local media server answers.
    void localServerIsRunChanged(bool isRun);

private:
    QDir m_exportDir;
    Qt::CursorShape m_cursorShape = Qt::ArrowCursor;
};
} // namespace ClientBase
