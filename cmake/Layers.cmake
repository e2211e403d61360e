# The core's libraries as layers: one folder under src/ each, and that folder is the layer's
# include root. A layer's library is given only its own root and, through the layers it uses,
# theirs, so the compiler refuses an include across the boundary however it is spelled; a
# build step refuses the one spelling that would still reach a folder beside it (a path that
# climbs out with ".."). Each layer is also linked alone, whole, into a small executable, so a
# call into a layer above fails to link.
#
#   ostrel_layer(ostrel_records FOLDER records USES ostrel_foundation LINKS CURL::libcurl)

function(ostrel_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "USES;LINKS")
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/${arg_FOLDER})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${arg_USES} ${arg_LINKS})
  ostrel_warnings(${name})
  ostrel_unity(${name})
  add_dependencies(${name} ostrel_include_check)
  set_property(GLOBAL APPEND PROPERTY OSTREL_LAYERS ${name})

  add_executable(${name}_links_alone ${PROJECT_SOURCE_DIR}/cmake/links_alone.cpp)
  target_link_libraries(${name}_links_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
endfunction()

# The build step that refuses an include that climbs out of its folder, in the given folders
# of the tree (src/, tests/, bench/, tools/).
function(ostrel_include_check)
  set(files "")
  foreach(folder ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.hpp
         ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND files ${found})
  endforeach()
  list(JOIN ARGN "," folders)
  set(stamp ${CMAKE_BINARY_DIR}/layers/checked.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DFOLDERS=${folders} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that no include climbs out of its layer")
  add_custom_target(ostrel_include_check DEPENDS ${stamp})
endfunction()
