# Each analytics switch of a camera through the real server (harness), with
# small models the test makes and the test RTSP camera.
corvane_add_qtest(NAME tst_vexoServerController_analyticsSwitches
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_analyticsSwitches.cpp
                  LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport
                       corvaneAnalyticsTestSupport TIMEOUT 600)
