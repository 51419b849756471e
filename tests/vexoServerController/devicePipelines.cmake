# Cameras and their pipelines through the real server (harness) over
# loopback, with generated clips and the test RTSP camera, on SQLite and
# (when PGHOST is set) on a fresh PostgreSQL database.
corvane_add_qtest(NAME tst_vexoServerController_devicePipelines
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_devicePipelines.cpp
                  LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport
                       corvaneAnalyticsTestSupport TIMEOUT 600)
corvane_add_pg_twin(tst_vexoServerController_devicePipelines CORVANE_DEVICES_DRIVER)
