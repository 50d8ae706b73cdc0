# Channel chart drawing at 10,000 to 1,000,000 rows, offscreen.
korvex7_add_bench(bench_chart SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_chart.cpp LIBS korvex7_chart)
