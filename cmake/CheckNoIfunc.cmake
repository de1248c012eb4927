# Fails naming every indirect function (ifunc) in the given executables. The loader runs an
# ifunc's resolver while it relocates the program, before a sanitizer's runtime is ready, so a
# sanitized build crashes at start (target_clones and the ifunc attribute make one). Code that
# wants a processor feature chooses its path at run time instead (__builtin_cpu_supports).
#   cmake -DREADELF=readelf -P cmake/CheckNoIfunc.cmake -- EXECUTABLE...
cmake_minimum_required(VERSION 3.25)

set(binaries "")
set(after_dashes OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_dashes)
    list(APPEND binaries "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_dashes ON)
  endif()
endforeach()
if(NOT binaries)
  message(FATAL_ERROR "No executables given")
endif()

set(problems "")
foreach(binary ${binaries})
  if(NOT EXISTS "${binary}")
    list(APPEND problems "${binary}: not built")
    continue()
  endif()
  execute_process(COMMAND ${READELF} --wide --syms --demangle "${binary}"
                  OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed)
    list(APPEND problems "${binary}: ${READELF} failed: ${errors}")
    continue()
  endif()
  string(REGEX MATCHALL "[^\n]* IFUNC [^\n]*" ifuncs "${symbols}")
  foreach(line ${ifuncs})
    string(REGEX REPLACE "^.* IFUNC +[A-Z]+ +[A-Z]+ +[0-9A-Z]+ +" "" name "${line}")
    list(APPEND problems "${binary}: ifunc ${name}")
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH binaries count)
message(STATUS "No ifunc in ${count} executables")
