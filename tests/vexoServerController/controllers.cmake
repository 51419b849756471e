corvane_add_qtest(NAME tst_vexoServerController_controllers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_controllers.cpp
                  LIBS vexoServerController corvaneServerHarness corvaneTestSupport TIMEOUT 300)
# Two signed-in users over loopback: every list shows only its requester's rows.
corvane_add_qtest(NAME tst_vexoServerController_ownerLists SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ownerLists.cpp
                  LIBS vexoServerController corvaneServerHarness TIMEOUT 300)
corvane_add_pg_twin(tst_vexoServerController_ownerLists CORVANE_OWNER_LISTS_DRIVER)
