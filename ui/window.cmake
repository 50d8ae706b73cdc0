# The main window, the about box, the dump view and the program itself.
add_library(korvex7_ui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/mainwindow.h ${CMAKE_CURRENT_LIST_DIR}/mainwindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dumpview.h ${CMAKE_CURRENT_LIST_DIR}/dumpview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lampwidget.h ${CMAKE_CURRENT_LIST_DIR}/lampwidget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/aboutbox.h ${CMAKE_CURRENT_LIST_DIR}/aboutbox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/artwork.h ${CMAKE_CURRENT_LIST_DIR}/artwork.cpp
    ${CMAKE_CURRENT_LIST_DIR}/passeswindow.h ${CMAKE_CURRENT_LIST_DIR}/passeswindow.cpp
)
target_link_libraries(korvex7_ui PUBLIC korvex7_common korvex7_core korvex7_sources korvex7_output korvex7_chart
                                        Qt6::Gui Qt6::Widgets)

add_executable(korvex7 ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(korvex7 PRIVATE korvex7_common korvex7_ui)
install(TARGETS korvex7 RUNTIME DESTINATION bin)
