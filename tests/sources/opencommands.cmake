korvex7_add_test(NAME tst_opencommands SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_opencommands.cpp LIBS korvex7_sources)
