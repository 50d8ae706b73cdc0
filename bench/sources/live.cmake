# Live reception: the client's cost per frame with 100,000 records, and sustained 1,000 frames/s from korvex7-sim.
korvex7_add_bench(bench_liveclient SOURCES bench_liveclient.cpp LIBS korvex7_livetools Qt6::Network)
korvex7_add_bench(bench_livesustained SOURCES bench_livesustained.cpp LIBS korvex7_livetools Qt6::Network)
target_compile_definitions(bench_livesustained PRIVATE KORVEX7_SIM="$<TARGET_FILE:korvex7-sim>")
add_dependencies(bench_livesustained korvex7-sim)
# korvex7-decode --live left running: resident memory at 1,000 frames/s and under a flood of 60 KB junk.
korvex7_add_bench(bench_headlessmemory SOURCES bench_headlessmemory.cpp LIBS korvex7_livetools Qt6::Network)
target_compile_definitions(bench_headlessmemory PRIVATE KORVEX7_DECODE="$<TARGET_FILE:korvex7-decode>")
add_dependencies(bench_headlessmemory korvex7-decode)
