# The channel chart, tested through its own widgets on the offscreen platform.
korvex7_add_test(NAME tst_channelchart GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_channelchart.cpp
    LIBS korvex7_chart)
korvex7_add_test(NAME tst_chartmenu GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chartmenu.cpp
    LIBS korvex7_chart)
