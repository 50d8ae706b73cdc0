korvex7_add_bench(bench_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_window.cpp LIBS korvex7_ui)
target_compile_definitions(bench_window PRIVATE KORVEX7_EXECUTABLE="$<TARGET_FILE:korvex7>")
add_dependencies(bench_window korvex7)
