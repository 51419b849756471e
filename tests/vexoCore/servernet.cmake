# TCP server, server-manager and connection bases, and the wire format.
corvane_add_qtest(NAME tst_vexoCore_wireframe SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wireframe.cpp LIBS vexoCore)
corvane_add_qtest(NAME tst_vexoCore_servernet SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servernet.cpp
                  LIBS vexoCore corvaneServerHarness TIMEOUT 300)
corvane_add_qtest(NAME tst_vexoCore_threadPostGate SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_threadPostGate.cpp
                  LIBS vexoCore)
