# Checks cmake/BuildRevision.cmake: the commit of a checkout, "-dirty" for changed tracked files,
# "unknown" elsewhere, and an untouched file when nothing changed (nothing recompiles).
#   cmake -DWORK_DIR=<scratch folder> -P cmake/BuildRevisionTest.cmake
cmake_minimum_required(VERSION 3.25)

set(script ${CMAKE_CURRENT_LIST_DIR}/BuildRevision.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/plain ${WORK_DIR}/repo)

function(generate tree output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DOUTPUT=${output} -DVERSION=9.8.7 -P ${script}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "BuildRevision.cmake failed on ${tree}")
  endif()
endfunction()

function(expect_revision output expected)
  file(READ ${output} text)
  if(NOT text MATCHES "const char kBuildRevision\\[\\] = \"${expected}\";" OR
     NOT text MATCHES "const char kBuildVersion\\[\\] = \"9\\.8\\.7\";")
    message(FATAL_ERROR "expected revision ${expected}, got:\n${text}")
  endif()
endfunction()

function(git)
  execute_process(COMMAND ${GIT_PROGRAM} -C ${WORK_DIR}/repo -c user.name=test -c user.email=test@example.invalid
                          -c commit.gpgsign=false ${ARGN}
                  OUTPUT_VARIABLE out RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "git ${ARGN} failed")
  endif()
  set(git_output "${out}" PARENT_SCOPE)
endfunction()

# A folder that is no checkout of its own (even one inside another checkout).
generate(${WORK_DIR}/plain ${WORK_DIR}/plain.cpp)
expect_revision(${WORK_DIR}/plain.cpp "unknown")

find_program(GIT_PROGRAM git)
if(NOT GIT_PROGRAM)
  message(STATUS "git missing: only the plain folder was checked")
  return()
endif()

file(WRITE ${WORK_DIR}/repo/tracked.txt "one\n")
git(init -q)
git(add tracked.txt)
git(commit -q -m first)
git(rev-parse --short=12 HEAD)
set(commit ${git_output})
set(output ${WORK_DIR}/repo.cpp)
generate(${WORK_DIR}/repo ${output})
expect_revision(${output} ${commit})

# Unchanged: the file keeps its old time, so the build sees nothing to compile.
execute_process(COMMAND touch -d 2001-02-03 ${output})
file(WRITE ${WORK_DIR}/repo/untracked.txt "not part of the commit\n")
generate(${WORK_DIR}/repo ${output})
file(TIMESTAMP ${output} stamp "%Y-%m-%d")
if(NOT stamp STREQUAL "2001-02-03")
  message(FATAL_ERROR "an unchanged revision rewrote the file (${stamp})")
endif()
expect_revision(${output} ${commit})

file(WRITE ${WORK_DIR}/repo/tracked.txt "two\n")
generate(${WORK_DIR}/repo ${output})
expect_revision(${output} "${commit}-dirty")

git(commit -q -a -m second)
git(rev-parse --short=12 HEAD)
generate(${WORK_DIR}/repo ${output})
expect_revision(${output} ${git_output})
message(STATUS "Revisions: unknown, ${commit}, ${commit}-dirty, ${git_output}")
