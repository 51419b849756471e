#pragma once
// Settings of the video kit that must be fixed before the first player is
// made: filters, debug output, network caching and hardware decoding. The
// libVLC instance is created from them on first use.
// Thread: GUI. Owner: the process (a function-local static).
#include <QStringList>

struct libvlc_instance_t;

namespace QmlVlc
{
class QmlVlcConfig
{
public:
    static QmlVlcConfig& instance();

    void enableMarqueeFilter(bool enable) { m_marquee = enable; }
    void enableAdjustFilter(bool enable) { m_adjust = enable; }
    void enableLogoFilter(bool enable) { m_logo = enable; }
    void enableDebug(bool enable) { m_debug = enable; }
    void setNetworkCacheTime(int ms) { m_networkCaching = ms; }
    void enableHardwareAcceleration(bool enable) { m_hardware = enable; }

    // The libVLC command-line options these settings stand for.
    QStringList vlcOptions() const;
    // The one libVLC instance, created with vlcOptions() on first call;
    // null when libVLC cannot start.
    libvlc_instance_t* vlcInstance();

private:
    QmlVlcConfig() = default;
    ~QmlVlcConfig();

    bool m_marquee = false;
    bool m_adjust = false;
    bool m_logo = false;
    bool m_debug = false;
    int m_networkCaching = -1;
    bool m_hardware = false;
    libvlc_instance_t* m_instance = nullptr;
};
} // namespace QmlVlc
