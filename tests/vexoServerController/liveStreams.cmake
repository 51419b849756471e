# Live views of a camera over a direct connection, through the real server
# (harness) over loopback, with the test RTSP camera and ffmpeg playing the
# answered session text, on SQLite and (when PGHOST is set) on a fresh
# PostgreSQL database.
foreach(variant IN ITEMS "" "_pg")
  corvane_add_qtest(NAME tst_vexoServerController_liveStreams${variant}
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_liveStreams.cpp
                    LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport TIMEOUT 600)
endforeach()
target_compile_definitions(tst_vexoServerController_liveStreams_pg PRIVATE CORVANE_LIVE_DRIVER="QPSQL")
