# The core's libraries as layers: one folder under src/ each, and that folder is the layer's
# include root. A layer's library is given only its own root and, through the layers it uses,
# theirs, so the compiler refuses an include across the boundary however it is spelled; a
# build step refuses the one spelling that would still reach a folder beside it (a path that
# climbs out with ".."). Each layer is also linked alone, whole, into a small executable, so a
# call into a layer above fails to link. The configure step refuses a module folder (or a file)
# at the top of two layers' roots, two folders of one layer that include each other, and a
# suite's include of a layer it does not link (cmake/LayerRules.cmake).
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
  # The roots the layer sees: its own and, through the layers it uses, theirs.
  set(sees ${root})
  foreach(used ${arg_USES})
    get_property(used_sees GLOBAL PROPERTY OSTREL_LAYER_SEES_${used})
    list(APPEND sees ${used_sees})
  endforeach()
  list(REMOVE_DUPLICATES sees)
  set_property(GLOBAL PROPERTY OSTREL_LAYER_ROOT_${name} ${root})
  set_property(GLOBAL PROPERTY OSTREL_LAYER_SEES_${name} ${sees})

  add_executable(${name}_links_alone ${PROJECT_SOURCE_DIR}/cmake/links_alone.cpp)
  target_link_libraries(${name}_links_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/LayerRules.cmake)

# ostrel_layer_roots(<var>): every layer's include root, bottom first.
function(ostrel_layer_roots var)
  get_property(layers GLOBAL PROPERTY OSTREL_LAYERS)
  set(roots "")
  foreach(layer ${layers})
    get_property(root GLOBAL PROPERTY OSTREL_LAYER_ROOT_${layer})
    list(APPEND roots ${root})
  endforeach()
  set(${var} ${roots} PARENT_SCOPE)
endfunction()

# ostrel_suite_sees(<suite target> <folder> <library>): the suite links <library> (a layer, or
# another target that stands for one, such as ostrel_core for ostrel_app) and so may include
# only the headers of the roots that layer sees; the configure step refuses any other.
function(ostrel_suite_sees target folder library)
  get_property(sees GLOBAL PROPERTY OSTREL_LAYER_SEES_${library})
  ostrel_layer_roots(roots)
  file(GLOB_RECURSE files ${folder}/*.cpp ${folder}/*.hpp ${folder}/*.h)
  ostrel_refuse_higher_includes(${target} "${files}" "${sees}" "${roots}")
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
