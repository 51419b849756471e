/*
 * Wraps Qt services in calls that QML can make and that mostly work without state of their own.
 * Windows handed over from QML share a single event filter object, which is installed and removed
 * by the same instance. Bad input is answered with an empty or null result or a logged warning.
 * The one value that changes here is the cursor shape, which must stay in step with the
 * application's override cursor stack.
 */
#include "vexoClientController/controller/DesktopUtils.h"

#include "vexoClientController/controller/EventFilter.h"
#include "vexoCore/Log.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUuid>

namespace ClientBase
{
namespace
{
// Returns null for a value that holds no object or an object that is not a window, as qobject_cast
// accepts null. Both callers rely on this single test.
QQuickWindow* windowOf(const QVariant& value)
{
    QObject* object = value.value<QObject*>();
    if (!object && value.canConvert<QObject*>())
        object = qvariant_cast<QObject*>(value);
    return qobject_cast<QQuickWindow*>(object);
}
} // namespace

DesktopUtils::DesktopUtils(QObject* parent) : VexoCore::Utils(parent), m_exportDir(QString()) {}

void DesktopUtils::addEventFilter(const QVariant& qmlWindow)
{
    QQuickWindow* window = windowOf(qmlWindow);
    if (!window)
    {
        VexoCore::Log::warn("main", "DesktopUtils::addEventFilter: the value is not a window");
        return;
    }
    // Installing the filter again on the same window does not double it; Qt just moves it to the
    // front. Removal needs this same instance, hence the singleton.
    window->installEventFilter(SpSingleton<EventFilter>::instance());
}

void DesktopUtils::removeEventFilter(const QVariant& qmlWindow)
{
    QQuickWindow* window = windowOf(qmlWindow);
    if (!window)
    {
        VexoCore::Log::warn("main", "DesktopUtils::removeEventFilter: the value is not a window");
        return;
    }
    window->removeEventFilter(SpSingleton<EventFilter>::instance());
}

QString DesktopUtils::generateUUID() const
{
    return QUuid::createUuid().toString();
}

QJsonObject DesktopUtils::parseUrl(const QString& url) const
{
    return VexoCore::Utils::parseUrl(url);
}

QString DesktopUtils::urlToPath(const QUrl& url) const
{
    // A URL that is not a local file gives an empty string.
    return url.toLocalFile();
}

QString DesktopUtils::pathToDir(const QString& filePath) const
{
    // The last path component is cut off without checking the disk: "/data/a/b.jpg" gives
    // "/data/a". A relative path is first completed with the current directory.
    return QFileInfo(filePath).absolutePath();
}

QString DesktopUtils::idToString(QObject* object) const
{
    if (!object)
        return QString();
    // The id belongs to the QML context, so an object created outside QML has none and yields an
    // empty string.
    QQmlContext* context = qmlContext(object);
    return context ? context->nameForObject(object) : QString();
}

QObject* DesktopUtils::findChildByName(QObject* rootObject, const QString& name) const
{
    // Searches the whole subtree by objectName, which is not the QML id that idToString returns.
    return rootObject ? rootObject->findChild<QObject*>(name) : nullptr;
}

QList<QObject*> DesktopUtils::findChildrenByName(QObject* rootObject, const QString& name) const
{
    return rootObject ? rootObject->findChildren<QObject*>(name) : QList<QObject*>();
}

Qt::KeyboardModifiers DesktopUtils::keyboardModifiers() const
{
    // This is the state as of the last events Qt delivered. The three isPressed checks below query
    // the system instead, so they are right even when the key event went to another window.
    return QGuiApplication::keyboardModifiers();
}

Qt::MouseButtons DesktopUtils::mouseButtons() const
{
    return QGuiApplication::mouseButtons();
}

bool DesktopUtils::isControlPressed() const
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

bool DesktopUtils::isAltPressed() const
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

bool DesktopUtils::isShiftPressed() const
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

QString DesktopUtils::getClipboardText() const
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

void DesktopUtils::setClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void DesktopUtils::openUrl(const QString& file)
{
    // fromUserInput takes a full URL as well as an absolute local path, so callers can pass
    // either.
    QDesktopServices::openUrl(QUrl::fromUserInput(file));
}

QString DesktopUtils::imageToBase64(const QString& path) const
{
    // A file URL becomes a local path; anything else is taken as a path.
    const QUrl url(path);
    const QString localPath = url.isLocalFile() ? url.toLocalFile() : path;

    // The lower-cased suffix is compared with the writer's format list and later used for saving,
    // so "PHOTO.PNG" is handled as "png". A missing or unsupported suffix ends here, before the
    // file is read.
    const QByteArray format = QFileInfo(localPath).completeSuffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        return QString();

    QImage image;
    if (!image.load(localPath))
        return QString();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded anew in memory, so the text does not necessarily decode to the exact
    // bytes of the file.
    if (!image.save(&buffer, format.constData()))
        return QString();
    return QString::fromLatin1(bytes.toBase64());
}

QString DesktopUtils::buildDate() const
{
    // The date on which this source file was compiled; a build that does not recompile it keeps
    // the older date.
    return QStringLiteral(__DATE__);
}

QString DesktopUtils::qtVersion() const
{
    // The Qt version compiled against, which can differ from the library loaded at run time.
    return QStringLiteral(QT_VERSION_STR);
}

QString DesktopUtils::exportDir() const
{
    return m_exportDir.absolutePath();
}

Qt::CursorShape DesktopUtils::cursorShape() const
{
    return m_cursorShape;
}

void DesktopUtils::setCursorShape(Qt::CursorShape cursorShape)
{
    // Setting the same shape again must do nothing: a repeated arrow would otherwise restore a
    // cursor that was not overridden from here.
    if (cursorShape == m_cursorShape)
        return;
    // Has to be read before the member is overwritten. Going arrow, wait, cross, arrow leads to
    // set, change and restore, so one push is matched by one pop.
    const bool overrideActive = m_cursorShape != Qt::ArrowCursor;
    m_cursorShape = cursorShape;
    // One override of ours at most: a change between two shapes replaces it,
    // so that shape 0 always brings the application's own cursor back.
    if (cursorShape == Qt::ArrowCursor)
        QGuiApplication::restoreOverrideCursor();
    else if (overrideActive)
        QGuiApplication::changeOverrideCursor(QCursor(cursorShape));
    else
        QGuiApplication::setOverrideCursor(QCursor(cursorShape));
    emit cursorShapeChanged(cursorShape);
}
} // namespace ClientBase
