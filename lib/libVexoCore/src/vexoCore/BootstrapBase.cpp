#include "vexoCore/BootstrapBase.h"

#include "vexoCore/CappedFileSink.h"
#include "vexoCore/DTO.h"
#include "vexoCore/LogFileRetention.h"
#include "vexoCore/PrivateFiles.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <chrono>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <stdexcept>

namespace VexoCore
{
void BootstrapBase::init(const QString& text)
{
    spdlog::info("{}", text.toStdString());
    qRegisterMetaType<VexoCore::DTO>("DTO");
    qRegisterMetaType<VexoCore::DTO>("VexoCore::DTO");
    qRegisterMetaType<SpDto>("SpDto");
}

void BootstrapBase::initSetting(const QString& folder, const QString& fileName)
{
    const QString path = QString("%1/%2").arg(folder, fileName);
    PrivateFiles::ensurePrivateDir(folder);
    spdlog::info("About to init settings. Settings path is '{0}'", path.toStdString());
    SpSingleton<SettingsSimple>::instance(path, QSettings::IniFormat);
}

void BootstrapBase::initMainLog(const QString& logFolder)
{
    const std::string name = "main";
    spdlog::info("About to init '{0}' log instance", name);
    const bool logging = SpSingleton<SettingsSimple>::instance()->value("log/logging", QVariant()).toBool();
    if (!logging)
        spdlog::info("Logging is off");

    const QString filePath =
        logFolder + QString("/%1.txt").arg(QDateTime::currentDateTime().toString("yyyy_MM_dd hh_mm_ss"));
    // The folder keeps a bounded number of daily files ("log/maxFiles"),
    // each within its cap of bytes ("log/maxFileBytes"). The folder and the
    // file are made by the first line written: with logging off, none.
    auto fileSink = CappedFileSink::dailySink(filePath, LogFileRetention::maxFilesSetting(),
                                              CappedFileSink::maxFileBytesSetting());
    auto consoleSink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    auto logger = std::make_shared<spdlog::logger>(name, spdlog::sinks_init_list{fileSink, consoleSink});
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "[%o] [%H:%M:%S:%e.%f %z] [thread %t] [%n] [%L] %v.", spdlog::pattern_time_type::local, "\n"));
    spdlog::flush_every(std::chrono::seconds(2));
    spdlog::register_logger(logger);
    if (!logging)
        logger->set_level(spdlog::level::off);
    spdlog::get(name)->info("{0} log instance inited successfully", name);
}

namespace
{
QString& rootFolderOverride()
{
    static QString root;
    return root;
}

// The folder of the program's file. Qt names none when the file is gone (removed
// or replaced while the program started): the installation is then unknown,
// and "/.." would make the file system's root stand for it.
QString applicationFolder()
{
    const QString folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty())
        throw std::runtime_error("The program cannot find its own folder (its file was removed or replaced "
                                 "while it started): nothing is written");
    return folder;
}
} // namespace

void BootstrapBase::setRootFolder(const QString& root)
{
    rootFolderOverride() = root;
}

QString BootstrapBase::rootFolder()
{
    const QString& root = rootFolderOverride();
    return root.isEmpty() ? applicationFolder() + "/.." : root;
}

QString BootstrapBase::programFolder()
{
    const QString& root = rootFolderOverride();
    return root.isEmpty() ? applicationFolder() : root + "/bin";
}
} // namespace VexoCore
