# Known persons over loopback with real camera pipelines of generated clips,
# real face photos and a small descriptor network, on SQLite and (when
# PGHOST is set) on a fresh PostgreSQL database.
if(TARGET corvanePipelineTestSupport AND TARGET corvaneAnalyticsTestSupport)
  corvane_add_qtest(NAME tst_vexoServerController_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_images.cpp
                    LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport
                         corvaneAnalyticsTestSupport TIMEOUT 300)
  corvane_add_pg_twin(tst_vexoServerController_images CORVANE_IMAGES_DRIVER)
endif()
