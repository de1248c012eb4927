# The layer table: which libraries of ours each folder may use. It is read twice: by
# kastorin_add_library, which links each library to what its row USES and gives it an include path
# of its own folder and the headers its row names, so a library's compiler sees its own folder and
# those of the libraries it links and nothing else of ours; and by the test
# layering.IncludesPointDownwards (cmake/CheckLayers.cmake), which names each #include the table
# does not allow and each one that climbs out of its folder ("../", which no include path can
# refuse). A library may include its own headers and those of every library it reaches through the
# table (what it uses, what those use, and so on), nothing else; the rows' order is bottom to top
# and the table has no cycles.
#
#   USES      libraries linked and included
#   HEADERS   single header-only files ("platform/MessagePayload.h") of a library that is not
#             linked; nothing else of that library is reached. The rows above reach them too.
#   TARGET    the CMake target of the folder when it is not named like it
#   PROGRAMS  the folder holds executables only (no library); all its files may use test support
#
# A library's tests/, testsupport/ and fuzz/ folders may also include the test support (tests/ and
# testsupport/ headers) of the libraries the row allows; its other files may not, nor gtest/gmock.
# A room's row (a folder inside a library's folder, "dicomdata/reading") holds the files of that
# room, its parent's row the rest; a room's tests may use whatever its parent's row reaches, for
# a test of one room makes its files with the rooms above it. A new folder with a CMakeLists.txt
# needs a row here before the test passes.

set(KASTORIN_LAYERS "")

function(kastorin_layer folder)
  cmake_parse_arguments(A "PROGRAMS" "TARGET" "USES;HEADERS" ${ARGN})
  if(NOT A_TARGET)
    set(A_TARGET ${folder})
  endif()
  set(header_owners "")
  foreach(header ${A_HEADERS})
    if(NOT header MATCHES "^([A-Za-z0-9_]+)/[A-Za-z0-9_.]+$")
      message(FATAL_ERROR "Layer table: ${folder} names ${header}; HEADERS takes folder/Header.h")
    endif()
    list(APPEND header_owners ${CMAKE_MATCH_1})
  endforeach()
  foreach(dep ${A_USES} ${header_owners})
    if(NOT dep IN_LIST KASTORIN_LAYERS)
      message(FATAL_ERROR "Layer table: ${folder} uses ${dep}, which has no row above it")
    endif()
  endforeach()
  set(KASTORIN_LAYERS ${KASTORIN_LAYERS} ${folder} PARENT_SCOPE)
  set(KASTORIN_LAYER_${folder}_USES "${A_USES}" PARENT_SCOPE)
  set(KASTORIN_LAYER_${folder}_HEADERS "${A_HEADERS}" PARENT_SCOPE)
  set(KASTORIN_LAYER_${folder}_TARGET ${A_TARGET} PARENT_SCOPE)
  set(KASTORIN_LAYER_${folder}_PROGRAMS ${A_PROGRAMS} PARENT_SCOPE)
endfunction()

#              folder      row
kastorin_layer(res         TARGET kastorin_resources)
kastorin_layer(platform    USES res)
kastorin_layer(foundation)
# Every library's log lines mark paths alike (a header only), the codec's test support included.
kastorin_layer(dcmjp2k     HEADERS foundation/LogPath.h)
# The data layer in rooms by job, each a library of its own (dicomdata/<room>/), bottom to top.
# The loader's posted records derive from platform's MessagePayload (a header only); linking
# platform would bring Qt into a library that is plain C++.
kastorin_layer(dicomdata/log      TARGET dicomdata_log      USES foundation)
kastorin_layer(dicomdata/memory   TARGET dicomdata_memory   USES foundation dcmjp2k)
kastorin_layer(dicomdata/text     TARGET dicomdata_text     USES foundation)
kastorin_layer(dicomdata/privacy  TARGET dicomdata_privacy  USES foundation dicomdata/log)
kastorin_layer(dicomdata/records  TARGET dicomdata_records  USES foundation dicomdata/log dicomdata/memory dicomdata/text dicomdata/privacy)
kastorin_layer(dicomdata/pixels   TARGET dicomdata_pixels   USES foundation dcmjp2k dicomdata/log dicomdata/memory dicomdata/records)
kastorin_layer(dicomdata/reading  TARGET dicomdata_reading  USES foundation dicomdata/log dicomdata/memory dicomdata/text dicomdata/records dicomdata/pixels)
kastorin_layer(dicomdata/loading  TARGET dicomdata_loading  USES foundation dicomdata/log dicomdata/memory dicomdata/records dicomdata/pixels dicomdata/reading
                                                            HEADERS platform/MessagePayload.h)
# The whole data layer, as the layers above use it; its own folder holds the test support.
kastorin_layer(dicomdata   USES dicomdata/loading)
kastorin_layer(scene       USES foundation dicomdata)
kastorin_layer(cells       USES scene dicomdata foundation platform)
kastorin_layer(graphics    USES cells)
kastorin_layer(workflow    USES graphics)
kastorin_layer(shell       USES workflow)
kastorin_layer(bench       PROGRAMS USES shell)

# kastorin_layer_link_targets(folder out): the targets a library links by its row.
function(kastorin_layer_link_targets folder out)
  if(NOT folder IN_LIST KASTORIN_LAYERS)
    message(FATAL_ERROR "Library ${folder} has no row in cmake/Layers.cmake")
  endif()
  set(targets "")
  foreach(dep ${KASTORIN_LAYER_${folder}_USES})
    list(APPEND targets ${KASTORIN_LAYER_${dep}_TARGET})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# kastorin_layer_reach(folder folders headers): the folders the library may include whole, itself
# first, and the single headers it may include of others.
function(kastorin_layer_reach folder out_folders out_headers)
  set(reach ${folder})
  set(todo ${KASTORIN_LAYER_${folder}_USES})
  while(todo)
    list(POP_FRONT todo dep)
    if(NOT dep IN_LIST reach)
      list(APPEND reach ${dep})
      list(APPEND todo ${KASTORIN_LAYER_${dep}_USES})
    endif()
  endwhile()
  set(headers "")
  foreach(dep ${reach})
    list(APPEND headers ${KASTORIN_LAYER_${dep}_HEADERS})
  endforeach()
  set(${out_folders} ${reach} PARENT_SCOPE)
  set(${out_headers} ${headers} PARENT_SCOPE)
endfunction()
