#pragma once
// One capture device reported by the USB scan: its name (the name under which
// the capture input opens it) and whether it is an audio input.
#include <QString>

namespace Corvane
{
struct sUSBDevice
{
    QString name;
    bool isAudio = false;
};
} // namespace Corvane
