# Live views of a camera over a direct connection, through the real server
# (harness) over loopback, with the test RTSP camera and ffmpeg playing the
# answered session text, on SQLite and (when PGHOST is set) on a fresh
# PostgreSQL database.
corvane_add_qtest(NAME tst_vexoServerController_liveStreams
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_liveStreams.cpp
                  LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport TIMEOUT 600)
corvane_add_pg_twin(tst_vexoServerController_liveStreams CORVANE_LIVE_DRIVER)
