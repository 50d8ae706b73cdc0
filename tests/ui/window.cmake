korvex7_add_test(NAME tst_mainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp LIBS korvex7_ui GUI)
target_compile_definitions(tst_mainwindow PRIVATE KORVEX7_EXECUTABLE="$<TARGET_FILE:korvex7>")
add_dependencies(tst_mainwindow korvex7)

# Not a test: writes the synthetic pass used for the README screenshot (tests/data/ui_demo_pass.kss).
add_executable(korvex7_demo_recording ${CMAKE_CURRENT_LIST_DIR}/makedemorecording.cpp)
target_link_libraries(korvex7_demo_recording PRIVATE korvex7_common korvex7_sources)

korvex7_add_test(NAME tst_livewindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_livewindow.cpp LIBS korvex7_ui GUI)
korvex7_add_test(NAME tst_chartwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chartwindow.cpp LIBS korvex7_ui GUI)
korvex7_add_test(NAME tst_passeswindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_passeswindow.cpp LIBS korvex7_ui GUI)
