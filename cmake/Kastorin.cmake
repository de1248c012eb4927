include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

# kastorin_add_library(name SOURCES ... DEPS ...)
# One static library per folder; headers are included as "folder/Header.h". It links the libraries
# of ours its row in the layer table uses; DEPS names only outside libraries.
function(kastorin_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  list(FILTER A_SOURCES INCLUDE REGEX ".*")
  set(cpp ${A_SOURCES})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    # A layer not built yet still links, so the layers above it can be started.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "// This layer has no sources yet.\n")
    list(APPEND A_SOURCES ${empty})
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  kastorin_layer_link_targets(${name} layers)
  target_link_libraries(${name} PUBLIC ${layers} ${A_DEPS})
endfunction()

# kastorin_add_test(name SOURCES ... DEPS ...)
# One gtest executable; its main (platform/testsupport) sets up an offscreen QApplication.
function(kastorin_add_test name)
  if(NOT KASTORIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} kastorin_testmain GTest::gtest GTest::gmock)
  set_property(GLOBAL APPEND PROPERTY KASTORIN_TEST_EXECUTABLES ${name})
  target_compile_definitions(${name} PRIVATE KASTORIN_TESTDATA="${PROJECT_SOURCE_DIR}/testdata")
  if(KASTORIN_SANITIZE)
    # Test code is checked, not timed: unoptimised it compiles four times faster under ASan.
    target_compile_options(${name} PRIVATE -O0)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
               TIMEOUT 300
               LABELS ${name})
endfunction()
