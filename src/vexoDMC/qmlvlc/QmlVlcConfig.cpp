/*
 * Turns the settings into libVLC arguments and keeps the one libVLC instance, made on the first
 * vlcInstance() call and released when the process ends. Settings changed after that call no
 * longer reach the instance.
 */
#include "vexoDMC/qmlvlc/QmlVlcConfig.h"

#include <vector>
#include <vlc/vlc.h>

namespace QmlVlc
{
QmlVlcConfig& QmlVlcConfig::instance()
{
    static QmlVlcConfig config;
    return config;
}

QmlVlcConfig::~QmlVlcConfig()
{
    if (m_instance)
        libvlc_release(m_instance);
}

QStringList QmlVlcConfig::vlcOptions() const
{
    QStringList options;
    if (m_marquee)
        options << "--sub-filter=marq";
    if (m_logo)
        options << "--sub-filter=logo";
    if (m_adjust)
        options << "--video-filter=adjust";
    options << (m_debug ? "--verbose=2" : "--quiet");
    // 0 is passed on as a real value; a negative one leaves libVLC's own default.
    if (m_networkCaching >= 0)
        options << QString("--network-caching=%1").arg(m_networkCaching);
    if (m_hardware)
        options << "--avcodec-hw=any";
    // Frames go to the scene graph, never to a window of libVLC's own.
    options << "--no-video-title-show"
            << "--no-xlib";
    return options;
}

libvlc_instance_t* QmlVlcConfig::vlcInstance()
{
    if (m_instance)
        return m_instance;
    const QStringList options = vlcOptions();
    std::vector<QByteArray> bytes;
    // argv points into the arrays held here, so they must live until libvlc_new() returns.
    bytes.reserve(static_cast<size_t>(options.size()));
    std::vector<const char*> argv;
    for (const QString& option : options)
    {
        bytes.push_back(option.toUtf8());
        argv.push_back(bytes.back().constData());
    }
    // A failed start leaves null, so the next call tries again.
    m_instance = libvlc_new(static_cast<int>(argv.size()), argv.data());
    return m_instance;
}
} // namespace QmlVlc
