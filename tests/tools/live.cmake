# The simulator's frame generator, and korvex7-sim, the live client and the headless live mode run
# against each other as processes.
korvex7_add_test(NAME tst_passgenerator SOURCES tst_passgenerator.cpp LIBS korvex7_livetools)

korvex7_add_test(NAME tst_livetools SOURCES tst_livetools.cpp LIBS korvex7_livetools Qt6::Network)
target_compile_definitions(tst_livetools PRIVATE
    KORVEX7_SIM="$<TARGET_FILE:korvex7-sim>"
    KORVEX7_DECODE="$<TARGET_FILE:korvex7-decode>")
add_dependencies(tst_livetools korvex7-sim korvex7-decode)
