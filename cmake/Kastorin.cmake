include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

# kastorin_add_library(folder SOURCES ... DEPS ...)
# One static library per folder (or room of a folder, "dicomdata/reading"), the target its row in
# the layer table names; headers are included as "folder/Header.h". It links the libraries of ours
# its row uses and carries its include folders (kastorin_include_dirs) to what links it; DEPS names
# only outside libraries.
function(kastorin_add_library folder)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT folder IN_LIST KASTORIN_LAYERS)
    message(FATAL_ERROR "Library ${folder} has no row in cmake/Layers.cmake")
  endif()
  set(name ${KASTORIN_LAYER_${folder}_TARGET})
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
  kastorin_include_dirs(${folder} dirs)
  target_include_directories(${name} PUBLIC ${dirs})
  kastorin_layer_link_targets(${folder} layers)
  target_link_libraries(${name} PUBLIC ${layers} ${A_DEPS})
endfunction()

# kastorin_include_dirs(folder out): a folder's include folders, under the build folder and each
# holding one link: to the folder itself, so "folder/Header.h" resolves, and to each header its row
# names. The project's root is on no include path, so a library's compiler sees its own folder and
# those of the libraries it links, and refuses what the layer table refuses.
function(kastorin_include_dirs folder out)
  set(dirs "")
  foreach(name ${folder} ${KASTORIN_LAYER_${folder}_HEADERS})
    string(MAKE_C_IDENTIFIER ${name} id)
    set(root ${PROJECT_BINARY_DIR}/include/${id})
    get_filename_component(parent ${root}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${name} ${root}/${name} SYMBOLIC)
    list(APPEND dirs ${root})
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# kastorin_add_test(name SOURCES ... DEPS ... [LABEL label])
# One gtest executable; its main (platform/testsupport) sets up an offscreen QApplication. Its tests
# carry the label `label` (the executable's name by default), so that a library's suites run as one.
function(kastorin_add_test name)
  if(NOT KASTORIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL ${name})
  endif()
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
               LABELS ${A_LABEL})
endfunction()
