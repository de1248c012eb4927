# Checks cmake/CheckLayers.cmake on a scratch tree: each include below is written into its file and
# the check must name exactly the refused ones, with file, line and reason.
#   cmake -DWORK_DIR=<scratch folder> -P cmake/CheckLayersTest.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
# Headers the table names, and one the relative includes below find beside their file.
file(WRITE ${WORK_DIR}/platform/MessagePayload.h "")
file(WRITE ${WORK_DIR}/foundation/LogPath.h "")
file(WRITE ${WORK_DIR}/dicomdata/testsupport/TestImages.h "")

# file | include | the reason the check gives, empty when the include is allowed
set(cases
  "dicomdata/Climb.cpp|\"../shell/MainFrm.h\"|climbs out of its folder"
  "dicomdata/tests/Climb.cpp|\"../../shell/MainFrm.h\"|climbs out of its folder"
  "cells/Climb.cpp|\"../cells/Cell.h\"|climbs out of its folder"
  "dicomdata/Absolute.cpp|\"/work/shell/MainFrm.h\"|an absolute path"
  "dicomdata/Service.cpp|\"platform/MessageService.h\"|dicomdata may use only platform/MessagePayload.h of platform"
  "scene/Service.cpp|<platform/MessageService.h>|scene may use only platform/MessagePayload.h of platform"
  "dicomdata/Upwards.cpp|\"scene/SceneBase.h\"|dicomdata may not use scene"
  "foundation/Sideways.cpp|\"dcmjp2k/testsupport/LogCapture.h\"|foundation may not use dcmjp2k"
  "dicomdata/Support.cpp|\"testsupport/TestImages.h\"|test support outside tests"
  "scene/Support.cpp|\"dicomdata/testsupport/TestImages.h\"|test support outside tests"
  "foundation/Framework.cpp|<gtest/gtest.h>|test framework outside tests"
  "dicomdata/Payload.cpp|\"platform/MessagePayload.h\"|"
  "scene/Payload.cpp|\"platform/MessagePayload.h\"|"
  "cells/Service.cpp|\"platform/MessageService.h\"|"
  "dicomdata/Own.cpp|\"dicomdata/records/QevDicomImage.h\"|"
  "dicomdata/tests/Support.cpp|\"dicomdata/testsupport/TestImages.h\"|"
  "scene/tests/Lower.cpp|\"foundation/tests/ThreadNameCommand.h\"|"
  "dicomdata/Outside.cpp|<QString>|"
  "dicomdata/memory/Upwards.cpp|\"dicomdata/reading/FileBytes.h\"|dicomdata/memory may not use dicomdata/reading"
  "dicomdata/records/Sideways.cpp|<dicomdata/pixels/PixelDecoding.h>|dicomdata/records may not use dicomdata/pixels"
  "dicomdata/memory/Whole.cpp|\"dicomdata/testsupport/TestImages.h\"|dicomdata/memory may not use dicomdata"
  "dicomdata/reading/Downwards.cpp|\"dicomdata/records/QevDicomImage.h\"|"
  "dicomdata/memory/tests/Above.cpp|\"dicomdata/reading/FileBytes.h\"|"
  "dicomdata/memory/tests/Support.cpp|\"dicomdata/testsupport/TestImages.h\"|"
  "scene/Room.cpp|\"dicomdata/reading/FileBytes.h\"|")

set(refused 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 include)
  # The include on line 3, so a line number from the start of the file would show.
  file(WRITE ${WORK_DIR}/${file} "// probe\n\n#include ${include}\n")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DKASTORIN_SOURCE_DIR=${WORK_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)

set(problems "")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(LENGTH fields count)
  list(GET fields 0 file)
  list(GET fields 1 include)
  set(why "")
  if(count GREATER 2)
    list(GET fields 2 why)
  endif()
  string(FIND "${out}" "${file}:" at)
  if(why STREQUAL "")
    if(NOT at EQUAL -1)
      list(APPEND problems "${file}: ${include} is allowed but was refused")
    endif()
  else()
    math(EXPR refused "${refused} + 1")
    string(FIND "${out}" "${file}:3: #include ${include}: ${why}" at)
    if(at EQUAL -1)
      list(APPEND problems "${file}: ${include} was not refused with \"${why}\"")
    endif()
  endif()
endforeach()
if(NOT failed)
  list(APPEND problems "the check passed")
endif()
string(FIND "${out}" "${refused} include(s) against the layer table" at)
if(at EQUAL -1)
  list(APPEND problems "the check did not count ${refused} refusals")
endif()
if(problems)
  string(REPLACE ";" "\n" problems "${problems}")
  message(FATAL_ERROR "${problems}\nThe check said:\n${out}")
endif()
message(STATUS "${refused} refusals named, the allowed includes passed")
