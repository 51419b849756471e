# The runtime helpers and the camera search of the media server.
corvane_add_qtest(NAME tst_corvane_helpers SOURCES tst_helpers.cpp ServerRun.h
  LIBS corvaneDeviceSearch corvaneServerHarness corvaneTestSupport corvanePipelineTestSupport Qt5::Network
  TIMEOUT 120)
corvane_add_qtest(NAME tst_corvane_deviceSearch SOURCES tst_deviceSearch.cpp
  LIBS corvaneDeviceSearch corvaneServerHarness corvaneTestSupport corvanePipelineTestSupport Qt5::Network Qt5::Sql
  TIMEOUT 300)
