# Live reception: UTC clock, capture log, and the KISS TCP client against a real server on 127.0.0.1.
korvex7_add_test(NAME tst_utcclock SOURCES tst_utcclock.cpp LIBS korvex7_sources)
korvex7_add_test(NAME tst_capturelog SOURCES tst_capturelog.cpp LIBS korvex7_sources)
korvex7_add_test(NAME tst_liveclient SOURCES tst_liveclient.cpp LIBS korvex7_sources korvex7_livetools Qt6::Network)
