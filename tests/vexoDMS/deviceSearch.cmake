# The runtime helpers and the camera search of the media server.
corvane_add_qtest(NAME tst_corvane_helpers SOURCES tst_helpers.cpp
  LIBS vexoDMS corvaneServerHarness corvaneTestSupport corvanePipelineTestSupport fppTestSupport Qt5::Network
  TIMEOUT 120)
corvane_add_qtest(NAME tst_corvane_deviceSearch SOURCES tst_deviceSearch.cpp
  LIBS vexoDMS corvaneServerHarness corvaneTestSupport corvanePipelineTestSupport Qt5::Network Qt5::Sql
  TIMEOUT 300)
