# Format contexts, codec contexts, converters and filters.
corvane_add_qtest(NAME tst_fpp_formatcontext SOURCES tst_formatcontext.cpp LIBS fpp fppTestSupport TIMEOUT 300)
corvane_add_qtest(NAME tst_fpp_timeouts SOURCES tst_timeouts.cpp LIBS fpp fppTestSupport TIMEOUT 300)
corvane_add_qtest(NAME tst_fpp_codeccontext SOURCES tst_codeccontext.cpp LIBS fpp fppTestSupport TIMEOUT 300)
corvane_add_qtest(NAME tst_fpp_convert SOURCES tst_convert.cpp LIBS fpp fppTestSupport TIMEOUT 300)
corvane_add_qtest(NAME tst_fpp_filters SOURCES tst_filters.cpp LIBS fpp fppTestSupport TIMEOUT 300)
corvane_add_qtest(NAME tst_fpp_transcode SOURCES tst_transcode.cpp LIBS fpp fppTestSupport Qt5::Network TIMEOUT 600)
corvane_add_qtest(NAME tst_fpp_outputtimeouts SOURCES tst_outputtimeouts.cpp LIBS fpp fppTestSupport TIMEOUT 300)
