# vexoClientQml: list models, desktop utilities and the QML controller items
# of the desktop client. The controller items are built on the network
# library (vexoClientNetwork); the models need the data model library.
find_package(Qt5 5.15 REQUIRED COMPONENTS Gui Qml Quick)

set(VEXO_CLIENT_QML_SOURCES
    controller/DesktopUtils.cpp
    controller/DesktopUtils.h
    controller/EventFilter.cpp
    controller/EventFilter.h)
if(TARGET vexoModel)
  list(APPEND VEXO_CLIENT_QML_SOURCES
       model/HardFilterGroup.h
       model/HardFilterRole.h
       model/OriginalModel.cpp
       model/OriginalModel.h
       model/ProxyModel.cpp
       model/ProxyModel.h)
endif()
if(TARGET vexoModel AND TARGET vexoClientNetwork)
  list(APPEND VEXO_CLIENT_QML_SOURCES
       controller/ControllerDesktopBase.cpp
       controller/ControllerDesktopBase.h
       controller/ControllerItemBase.cpp
       controller/ControllerItemBase.h
       controller/baseControllers/peer/PeersManagerBaseController.cpp
       controller/baseControllers/peer/PeersManagerBaseController.h)
endif()

add_library(vexoClientQml STATIC ${VEXO_CLIENT_QML_SOURCES})
target_include_directories(vexoClientQml PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
target_link_libraries(vexoClientQml PUBLIC vexoCore Qt5::Gui Qt5::Qml Qt5::Quick)
if(TARGET vexoModel)
  target_link_libraries(vexoClientQml PUBLIC vexoModel)
endif()
if(TARGET vexoClientNetwork)
  target_link_libraries(vexoClientQml PUBLIC vexoClientNetwork)
endif()
