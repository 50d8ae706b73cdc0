# The fuzz targets of the readers compile the core and the reader sources themselves, so that all of
# that code is instrumented for coverage and address checks (the libraries of this build are not).
include_guard(GLOBAL)
get_target_property(_korvex7_core_sources korvex7_core SOURCES)
get_target_property(_korvex7_core_dir korvex7_core SOURCE_DIR)
set(KORVEX7_READER_FUZZ_SOURCES)
foreach(source IN LISTS _korvex7_core_sources)
    if(source MATCHES "\\.cpp$")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${_korvex7_core_dir}")
        list(APPEND KORVEX7_READER_FUZZ_SOURCES "${source}")
    endif()
endforeach()
list(APPEND KORVEX7_READER_FUZZ_SOURCES
    ${CMAKE_SOURCE_DIR}/sources/kissframing.cpp
    ${CMAKE_SOURCE_DIR}/sources/kissreader.cpp
    ${CMAKE_SOURCE_DIR}/sources/satnogsreader.cpp
)
