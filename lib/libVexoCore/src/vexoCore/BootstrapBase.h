#pragma once
// Start-up steps both programs share: start text and meta types, the settings
// singleton, the "main" log. Static only; runs on the main thread.
#include <QString>

namespace VexoCore
{
class BootstrapBase
{
public:
    static void init(const QString& text);
    // The installation root that holds etc/ and var/: the application
    // folder's parent unless moved (a test's temporary installation); main
    // thread, before the first step.
    static void setRootFolder(const QString& root);
    static QString rootFolder();
    // The program's folder within the installation: the application
    // directory, or <root>/bin when the root is moved.
    static QString programFolder();
    // Both throw std::runtime_error when the program's own file is gone
    // (removed or replaced while it started) and no root was set.

protected:
    static void initSetting(const QString& folder, const QString& fileName);
    static void initMainLog(const QString& logFolder);
};
} // namespace VexoCore
