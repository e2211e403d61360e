cmake_minimum_required(VERSION 3.25)
# Refuses an include that climbs out of its folder ("../…") or names an absolute path: the
# only spellings by which code could reach a header its target's include roots do not give it.
# Run by the build (see Layers.cmake) as
#   cmake -DROOT=<tree> -DFOLDERS=src,tests,… -DSTAMP=<stamp> -P CheckLayers.cmake
string(REPLACE "," ";" folders "${FOLDERS}")
set(refused "")
foreach(folder ${folders})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.h)
  foreach(file ${files})
    file(STRINGS ${ROOT}/${file} includes
         REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](([^\">]*/)?\\.\\.[/\">]|/)")
    foreach(line ${includes})
      string(APPEND refused "  ${file}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(refused)
  message(FATAL_ERROR "Includes that climb out of their folder (name a header from its layer's root, as "
                      "\"json/value.hpp\"; a layer sees only its own headers and those of the layers it uses):\n${refused}")
endif()
file(TOUCH ${STAMP})
