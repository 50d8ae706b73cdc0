# Loading a 1,000,000-frame KISS recording and a 1,000,000-line SatNOGS export.
korvex7_add_bench(bench_readers SOURCES bench_readers.cpp LIBS korvex7_sources)
