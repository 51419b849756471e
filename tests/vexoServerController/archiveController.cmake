# The archive controller's start-up removal of unfinished recordings, on
# SQLite and (when PGHOST is set) on a fresh PostgreSQL database.
corvane_add_qtest(NAME tst_vexoServerController_archiveController
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_archiveController.cpp
                  LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport corvaneTestSupport TIMEOUT 180)
corvane_add_qtest(NAME tst_vexoServerController_archiveController_pg
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_archiveController.cpp
                  LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport corvaneTestSupport TIMEOUT 180)
target_compile_definitions(tst_vexoServerController_archiveController_pg PRIVATE
                           CORVANE_ARCHIVE_CONTROLLER_DRIVER="QPSQL")
