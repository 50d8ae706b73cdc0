# The channel chart (Frame1 with its plot and the "B" box), a library of its own so that its tests and
# benchmark link it without the main window.
add_library(korvex7_chart STATIC
    ${CMAKE_CURRENT_LIST_DIR}/channelchart.h ${CMAKE_CURRENT_LIST_DIR}/channelchart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chartrowticker.h ${CMAKE_CURRENT_LIST_DIR}/chartrowticker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chartreduction.h ${CMAKE_CURRENT_LIST_DIR}/chartreduction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chartplot.h
)
target_link_libraries(korvex7_chart PUBLIC korvex7_common korvex7_core Qt6::Widgets Qt6::PrintSupport
    QCustomPlotQt6::QCustomPlotQt6)

# SVG images of the chart where Qt's SVG module is installed (qt6-svg-dev); PNG and PDF otherwise.
find_package(Qt6 QUIET COMPONENTS Svg)
if(Qt6Svg_FOUND)
    target_link_libraries(korvex7_chart PUBLIC Qt6::Svg)
    target_compile_definitions(korvex7_chart PRIVATE KORVEX7_HAVE_SVG)
endif()
