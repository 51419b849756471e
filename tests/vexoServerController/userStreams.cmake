# A user's live streams released at the end of the user's connection,
# through the harness's real consumer manager, on SQLite and (when PGHOST is
# set) on a fresh PostgreSQL database.
corvane_add_qtest(NAME tst_vexoServerController_userStreams SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_userStreams.cpp
                  LIBS vexoServerController corvaneServerHarness TIMEOUT 300)
corvane_add_pg_twin(tst_vexoServerController_userStreams CORVANE_STREAMS_DRIVER)
