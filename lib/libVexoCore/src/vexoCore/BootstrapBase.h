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

protected:
    static void initSetting(const QString& folder, const QString& fileName);
    static void initMainLog(const QString& logFolder);
};
} // namespace VexoCore
