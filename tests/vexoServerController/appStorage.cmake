# The application and storage settings controllers over loopback: the video
# base folder, shutdown and notices to the local client, the storage settings
# row with its logging and long-timelapse switches reaching a real pipeline;
# on SQLite and (when PGHOST is set) on a fresh PostgreSQL database.
corvane_add_qtest(NAME tst_vexoServerController_appStorage SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_appStorage.cpp
                  LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport TIMEOUT 300)
corvane_add_pg_twin(tst_vexoServerController_appStorage CORVANE_APP_STORAGE_DRIVER)
