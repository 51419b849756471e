# Live views through the relay: the real server (harness) with its relay link
# at the fake relay and its UDP peers at the fake resolver, the remote
# client's peers punching with the server's, the test RTSP camera and ffmpeg,
# on SQLite and (when PGHOST is set) on a fresh PostgreSQL database. The
# record of punched paths alone in tst_vexoServerController_punchedPeers.
corvane_add_qtest(NAME tst_vexoServerController_liveStreamsP2P
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_liveStreamsP2P.cpp
                  LIBS vexoServerController corvaneServerHarness corvaneRelayFakes corvanePipelineTestSupport
                  TIMEOUT 600)
corvane_add_pg_twin(tst_vexoServerController_liveStreamsP2P CORVANE_LIVE_DRIVER)
corvane_add_qtest(NAME tst_vexoServerController_punchedPeers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_punchedPeers.cpp
                  LIBS vexoServerController)
