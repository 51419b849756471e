# The archive controller's start-up removal of unfinished recordings, on
# SQLite and (when PGHOST is set) on a fresh PostgreSQL database.
corvane_add_qtest(NAME tst_vexoServerController_archiveController
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_archiveController.cpp
                  LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport corvaneTestSupport TIMEOUT 180)
corvane_add_pg_twin(tst_vexoServerController_archiveController CORVANE_ARCHIVE_CONTROLLER_DRIVER)
