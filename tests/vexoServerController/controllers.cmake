corvane_add_qtest(NAME tst_vexoServerController_controllers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_controllers.cpp
                  LIBS vexoServerController corvaneServerHarness corvaneTestSupport TIMEOUT 300)
