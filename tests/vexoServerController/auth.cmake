# The request road over a real socket, on SQLite and (when PGHOST is set)
# on a fresh PostgreSQL database.
corvane_add_qtest(NAME tst_vexoServerController_auth SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_auth.cpp
                  LIBS vexoServerController corvaneServerHarness TIMEOUT 300)
corvane_add_qtest(NAME tst_vexoServerController_auth_pg SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_auth.cpp
                  LIBS vexoServerController corvaneServerHarness TIMEOUT 300)
target_compile_definitions(tst_vexoServerController_auth_pg PRIVATE CORVANE_AUTH_DRIVER="QPSQL")
