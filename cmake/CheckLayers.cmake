cmake_minimum_required(VERSION 3.25)
# Refuses an include across a layer's boundary. Run by the build (see Layers.cmake) as
#   cmake -DROOT=<src> -DTABLE=<table.txt> -DSTAMP=<stamp> -P CheckLayers.cmake
# The table has a line "file <path under src> <layer>" for every source and header and a line
# "layer <name> <layers it may include>..." for every layer. Includes of files outside the
# table (the standard library, third parties, generated files) are not checked.
file(STRINGS ${TABLE} rows)
set(files "")
foreach(row ${rows})
  string(REPLACE " " ";" fields "${row}")
  list(POP_FRONT fields kind name)
  if(kind STREQUAL "file")
    set(layer_of_${name} ${fields})
    list(APPEND files ${name})
  else()
    set(reach_of_${name} ${fields})
  endif()
endforeach()

set(refused "")
foreach(file ${files})
  set(layer ${layer_of_${file}})
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    set(header_layer ${layer_of_${header}})
    if(header_layer AND NOT header_layer IN_LIST reach_of_${layer})
      string(APPEND refused "  src/${file} (${layer}) includes ${header} (${header_layer})\n")
    endif()
  endforeach()
endforeach()

if(refused)
  message(FATAL_ERROR "Includes across a layer's boundary (a layer may include only its own headers and those "
                      "of the layers it uses, src/CMakeLists.txt):\n${refused}")
endif()
file(TOUCH ${STAMP})
