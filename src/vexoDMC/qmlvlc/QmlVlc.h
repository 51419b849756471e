#pragma once
// Registration of the video kit's QML items under the module "QmlVlc" 0.1:
// "VlcPlayer", "VlcVideoSurface" and "VlcVideoOutput".
// Thread: GUI, once, before any QML file that uses them is loaded.
namespace QmlVlc
{
void registerTypes();
}
