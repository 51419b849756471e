# Telegram uploads and the account link, on SQLite and PostgreSQL, against a
# fake helper program.
corvane_add_qtest(NAME tst_corvane_telegram SOURCES tst_telegram.cpp
  LIBS vexoDMS corvaneServerHarness corvaneTestSupport Qt5::Network Qt5::Sql
  TIMEOUT 600)
