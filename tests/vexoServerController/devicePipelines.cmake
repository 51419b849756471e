# Cameras and their pipelines through the real server (harness) over
# loopback, with generated clips and the test RTSP camera, on SQLite and
# (when PGHOST is set) on a fresh PostgreSQL database.
foreach(variant IN ITEMS "" "_pg")
  corvane_add_qtest(NAME tst_vexoServerController_devicePipelines${variant}
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_devicePipelines.cpp
                    LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport
                         corvaneAnalyticsTestSupport TIMEOUT 600)
endforeach()
target_compile_definitions(tst_vexoServerController_devicePipelines_pg PRIVATE CORVANE_DEVICES_DRIVER="QPSQL")
