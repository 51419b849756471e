#pragma once
// Screenshots of the client's windows for the QML suites: saved under
// <build>/tests/screenshots/<name>.png for a look, and checked for content.
#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QSet>

inline QString screenshotPath(const QString& name)
{
    const QString folder = QString(CORVANE_BINARY_DIR) + "/tests/screenshots";
    QDir().mkpath(folder);
    return folder + "/" + name + ".png";
}

// Number of distinct colours in a region (every second pixel in each
// direction): a blank picture has one.
inline int distinctColours(const QImage& image, QRect region = QRect())
{
    if (region.isNull())
        region = image.rect();
    region = region.intersected(image.rect());
    QSet<QRgb> colours;
    for (int y = region.top(); y <= region.bottom(); y += 2)
        for (int x = region.left(); x <= region.right(); x += 2)
            colours.insert(image.pixel(x, y) & 0xffffff);
    return colours.size();
}

inline QImage grabAndSave(QQuickWindow* window, const QString& name)
{
    const QImage image = window->grabWindow();
    image.save(screenshotPath(name));
    return image;
}
