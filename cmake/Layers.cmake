# The layer table: which libraries of ours each folder may use. It is read twice: by
# kastorin_add_library, which links each library to what its row USES, and by the test
# layering.IncludesPointDownwards (cmake/CheckLayers.cmake), which fails on any #include of a folder
# the row does not allow. A library may include its own headers and those of every library it
# reaches through the table (what it uses, what those use, and so on), nothing else; the rows'
# order is bottom to top and the table has no cycles.
#
#   USES      libraries linked and included
#   HEADERS   libraries whose header-only parts are included but that are not linked
#   TARGET    the CMake target of the folder when it is not named like it
#   PROGRAMS  the folder holds executables only (no library); all its files may use test support
#
# A library's tests/, testsupport/ and fuzz/ folders may also include the test support (tests/ and
# testsupport/ headers) of the libraries the row allows; its other files may not, nor gtest/gmock.
# A new folder with a CMakeLists.txt needs a row here before the test passes.

set(KASTORIN_LAYERS "")

function(kastorin_layer folder)
  cmake_parse_arguments(A "PROGRAMS" "TARGET" "USES;HEADERS" ${ARGN})
  if(NOT A_TARGET)
    set(A_TARGET ${folder})
  endif()
  foreach(dep ${A_USES} ${A_HEADERS})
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
kastorin_layer(dcmjp2k)
# The loader's posted records derive from platform's MessagePayload (a header only); linking
# platform would bring Qt into a library that is plain C++.
kastorin_layer(dicomdata   USES foundation dcmjp2k HEADERS platform)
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

# kastorin_layer_reach(folder out): every folder the library may include, itself first.
function(kastorin_layer_reach folder out)
  set(reach ${folder})
  set(todo ${KASTORIN_LAYER_${folder}_USES} ${KASTORIN_LAYER_${folder}_HEADERS})
  while(todo)
    list(POP_FRONT todo dep)
    if(NOT dep IN_LIST reach)
      list(APPEND reach ${dep})
      list(APPEND todo ${KASTORIN_LAYER_${dep}_USES} ${KASTORIN_LAYER_${dep}_HEADERS})
    endif()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()
