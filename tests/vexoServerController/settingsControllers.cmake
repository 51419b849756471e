# The Telegram and YouTube settings controllers over loopback: default rows
# and link-state reset of start-up, the Telegram helper's proxy file, checked
# values, the account-link job through the program services, and the YouTube
# live switch reaching the live producers of real pipelines and an RTMP
# listener; on SQLite and (when PGHOST is set) on a fresh PostgreSQL database.
corvane_add_qtest(NAME tst_vexoServerController_telegramSettings
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_telegramSettings.cpp
                  LIBS vexoServerController corvaneServerHarness TIMEOUT 300)
corvane_add_pg_twin(tst_vexoServerController_telegramSettings CORVANE_TELEGRAM_DRIVER)
corvane_add_qtest(NAME tst_vexoServerController_youtubeSettings
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_youtubeSettings.cpp
                  LIBS vexoServerController corvaneServerHarness corvanePipelineTestSupport TIMEOUT 300)
corvane_add_pg_twin(tst_vexoServerController_youtubeSettings CORVANE_YOUTUBE_DRIVER)
# The account link end to end: the client's request, the program's helper
# runs and the fake helper program (SQLite).
corvane_add_qtest(NAME tst_vexoServerController_telegramLink
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_telegramLink.cpp
                  LIBS vexoServerController corvaneServerHarness TIMEOUT 300)
