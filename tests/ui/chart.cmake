# The channel chart, tested through its own widgets on the offscreen platform.
korvex7_add_test(NAME tst_channelchart GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_channelchart.cpp
    LIBS korvex7_chart)
# The chart's pure helpers (reduction, label step, row ticker), no display needed.
korvex7_add_test(NAME tst_chartreduction SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chartreduction.cpp LIBS korvex7_chart)
