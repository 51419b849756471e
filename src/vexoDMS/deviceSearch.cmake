# Runtime helpers of the media server (log lines, exchange files, stream
# probe, route fix) and the camera search (USB enumeration, ONVIF scanning
# through the helper program, search threads and their manager), with the
# process-wide statics they read. A static library that the program links.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Network Sql)
add_library(corvaneDeviceSearch STATIC
  ServerStatics.cpp ServerStatics.h
  helper/LogLine.cpp helper/LogLine.h
  helper/TempExchangeFiles.cpp helper/TempExchangeFiles.h
  helper/jsonCleaner.cpp helper/jsonCleaner.h
  helper/VexoTimer.cpp helper/VexoTimer.h
  helper/Vexo_Reader2.cpp helper/Vexo_Reader2.h
  helper/Vexo_Reader3pImpl.cpp helper/Vexo_Reader3pImpl.h
  helper/RouteFix.cpp helper/RouteFix.h
  server/threads/onfivSearchEngine/sOnvifDevice.h
  server/threads/onfivSearchEngine/sUSBDevice.h
  server/threads/onfivSearchEngine/usbCamSearch.cpp server/threads/onfivSearchEngine/usbCamSearch.h
  server/threads/onfivSearchEngine/HelperRunSlots.cpp server/threads/onfivSearchEngine/HelperRunSlots.h
  server/threads/onfivSearchEngine/onvifSearch.cpp server/threads/onfivSearchEngine/onvifSearch.h
  server/threads/onfivSearchEngine/OnvifSearchThread.cpp server/threads/onfivSearchEngine/OnvifSearchThread.h
  server/threads/onfivSearchEngine/OnvifSearchManager.cpp server/threads/onfivSearchEngine/OnvifSearchManager.h)
target_include_directories(corvaneDeviceSearch PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(corvaneDeviceSearch PUBLIC vexoServerController vexoModel fpp vexoCore
  Qt5::Core Qt5::Network Qt5::Sql)
