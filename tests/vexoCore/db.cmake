# SQL database access: the same suite runs on SQLite and on PostgreSQL.
corvane_add_qtest(NAME tst_vexoCore_db SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_db.cpp
                  LIBS vexoCore corvaneTestSupport TIMEOUT 300)
