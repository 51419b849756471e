# vexoClientNetwork: the client network thread, incoming message dispatch,
# console controllers and the QML network proxy base. No Qt Quick/Qml: the
# media server links it for its relay link.
add_library(vexoClientNetwork STATIC
  ${CMAKE_CURRENT_LIST_DIR}/network/ClientNetworkSimple.h
  ${CMAKE_CURRENT_LIST_DIR}/network/ClientNetworkSimple.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network/HandleReceivedMessagesBase.h
  ${CMAKE_CURRENT_LIST_DIR}/network/HandleReceivedMessagesBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network/ClientNetworkQMLProxyBase.h
  ${CMAKE_CURRENT_LIST_DIR}/network/ClientNetworkQMLProxyBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller/ControllerBase.h
  ${CMAKE_CURRENT_LIST_DIR}/controller/ControllerBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller/ControllerConsoleBase.h
  ${CMAKE_CURRENT_LIST_DIR}/controller/ControllerConsoleBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller/AuthControllerBase.h
  ${CMAKE_CURRENT_LIST_DIR}/controller/AuthControllerBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller/TcpRelayBaseController.h)
# #include "vexoClientController/network/ClientNetworkSimple.h"
target_include_directories(vexoClientNetwork PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(vexoClientNetwork PUBLIC vexoCore)
if(TARGET vexoModel)
  target_link_libraries(vexoClientNetwork PUBLIC vexoModel)
endif()
