# korvex7-decode run as a process on small recordings.
korvex7_add_test(NAME tst_decodetool SOURCES tst_decodetool.cpp LIBS korvex7_sources korvex7_output)
target_compile_definitions(tst_decodetool PRIVATE KORVEX7_DECODE="$<TARGET_FILE:korvex7-decode>")
add_dependencies(tst_decodetool korvex7-decode)
