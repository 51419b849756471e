# Suites of the client's QML library (vexoClientQml). QML and window tests run
# under the test command's Xvfb display, or offscreen without one.
if(TARGET vexoClientQml)
  corvane_add_qtest(NAME tst_vexoClientQml_desktopUtils SOURCES tst_desktopUtils.cpp LIBS vexoClientQml)
  # It maps a window: on an X server of its own (see tests/vexoDMC).
  corvane_own_display(tst_vexoClientQml_desktopUtils)
endif()
if(TARGET vexoClientQml AND TARGET vexoModel)
  corvane_add_qtest(NAME tst_vexoClientQml_originalModel SOURCES tst_originalModel.cpp LIBS vexoClientQml)
endif()
if(TARGET vexoClientQml AND TARGET vexoModel)
  corvane_add_qtest(NAME tst_vexoClientQml_proxyModel SOURCES tst_proxyModel.cpp LIBS vexoClientQml)
endif()
if(TARGET vexoClientQml AND TARGET vexoClientNetwork AND TARGET vexoModel)
  corvane_add_qtest(NAME tst_vexoClientQml_controllerItem SOURCES tst_controllerItem.cpp NetworkRig.h
                    LIBS vexoClientQml corvaneRelayFakes TIMEOUT 180)
endif()
if(TARGET vexoClientQml AND TARGET vexoClientNetwork AND TARGET vexoModel)
  corvane_add_qtest(NAME tst_vexoClientQml_peersController SOURCES tst_peersController.cpp NetworkRig.h
                    LIBS vexoClientQml corvaneRelayFakes corvaneTestSupport TIMEOUT 240)
endif()
