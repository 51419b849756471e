# The request road over a real socket, on SQLite and (when PGHOST is set)
# on a fresh PostgreSQL database.
corvane_add_qtest(NAME tst_vexoServerController_auth SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_auth.cpp
                  LIBS vexoServerController corvaneServerHarness TIMEOUT 300)
corvane_add_pg_twin(tst_vexoServerController_auth CORVANE_AUTH_DRIVER)
