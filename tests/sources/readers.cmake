# KISS framing, KISS recording reader, SatNOGS reader, and the kept fuzzer inputs run through all of them.
korvex7_add_test(NAME tst_kissframing SOURCES tst_kissframing.cpp LIBS korvex7_sources)
korvex7_add_test(NAME tst_kissreader SOURCES tst_kissreader.cpp recordingview.h LIBS korvex7_sources)
korvex7_add_test(NAME tst_satnogsreader SOURCES tst_satnogsreader.cpp recordingview.h tricklebuffer.h LIBS korvex7_sources)
korvex7_add_test(NAME tst_readerregressions SOURCES tst_readerregressions.cpp recordingview.h tricklebuffer.h LIBS korvex7_sources)
target_compile_definitions(tst_readerregressions PRIVATE
    KORVEX7_FUZZ_REGRESSIONS="${CMAKE_SOURCE_DIR}/tests/fuzz/regressions")
