# The Telegram and YouTube settings controllers over loopback: default rows
# and link-state reset of start-up, the Telegram helper's proxy file, checked
# values, the account-link job through the program services, and the YouTube
# live switch reaching the live producers of real pipelines and an RTMP
# listener; on SQLite and (when PGHOST is set) on a fresh PostgreSQL database.
foreach(variant IN ITEMS "" "_pg")
  corvane_add_qtest(NAME tst_vexoServerController_telegramSettings${variant}
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_telegramSettings.cpp
                    LIBS vexoServerController corvaneServerHarness TIMEOUT 300)
  corvane_add_qtest(NAME tst_vexoServerController_youtubeSettings${variant}
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_youtubeSettings.cpp
                    LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport TIMEOUT 300)
endforeach()
target_compile_definitions(tst_vexoServerController_telegramSettings_pg PRIVATE CORVANE_TELEGRAM_DRIVER="QPSQL")
target_compile_definitions(tst_vexoServerController_youtubeSettings_pg PRIVATE CORVANE_YOUTUBE_DRIVER="QPSQL")
