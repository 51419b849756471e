corvane_add_qtest(NAME tst_vexoServerController_auth SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_auth.cpp
                  LIBS vexoServerController corvaneServerHarness TIMEOUT 300)
