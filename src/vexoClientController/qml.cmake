# vexoClientQml: list models, desktop utilities and the QML controller items
# of the desktop client. Built on the network library (vexoClientNetwork)
# once it exists; the models and utilities need only the core and model
# libraries.
find_package(Qt5 5.15 REQUIRED COMPONENTS Gui Qml Quick)

set(VEXO_CLIENT_QML_SOURCES
    controller/DesktopUtils.cpp
    controller/DesktopUtils.h
    controller/EventFilter.cpp
    controller/EventFilter.h)

add_library(vexoClientQml STATIC ${VEXO_CLIENT_QML_SOURCES})
target_include_directories(vexoClientQml PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
target_link_libraries(vexoClientQml PUBLIC vexoCore Qt5::Gui Qt5::Qml Qt5::Quick)
