# Three rules of the layers the configure step holds (see Layers.cmake); a test runs each on a
# fixture tree, as
#   cmake -DROOTS=<root>,<root>,… -P LayerRules.cmake
#   cmake -DMUTUAL=ON -DROOTS=<root>,… -P LayerRules.cmake
#   cmake -DSUITE=<name> -DFILES=<file>,… -DSEES=<root>,… -DROOTS=<root>,… -P LayerRules.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_policy(VERSION 3.25)
endif()

# ostrel_refuse_shared_names(<root>...): a module folder or file stands at the top of one
# layer's root only. The same name in two roots would leave an include line not saying which
# layer it reaches, and a header at the same path in the higher root would silently take the
# place of the lower one's.
function(ostrel_refuse_shared_names)
  set(refused "")
  foreach(root ${ARGN})
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${root})
    file(GLOB entries RELATIVE ${root} LIST_DIRECTORIES true ${root}/*)
    foreach(entry ${entries})
      if(DEFINED owner_${entry})
        string(APPEND refused "  ${entry}: in ${owner_${entry}} and ${shown}\n")
      else()
        set(owner_${entry} ${shown})
      endif()
    endforeach()
  endforeach()
  if(refused)
    message(FATAL_ERROR "A name stands at the top of two layers' roots (give the lower layer's module a name of "
                        "its own, so that an include says which layer it reaches):\n${refused}")
  endif()
endfunction()

# ostrel_refuse_mutual_folders(<root>...): inside one layer's root, two module folders (or
# files at its top) do not include each other: a helper both use sits below them both, so each
# module reads, builds and changes with only the ones under it.
function(ostrel_refuse_mutual_folders)
  set(refused "")
  foreach(root ${ARGN})
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${root})
    file(GLOB tops RELATIVE ${root} LIST_DIRECTORIES true ${root}/*)
    file(GLOB_RECURSE files RELATIVE ${root} ${root}/*.cpp ${root}/*.hpp ${root}/*.h)
    set(edges "")
    foreach(file ${files})
      string(REGEX REPLACE "/.*$" "" from "${file}")
      file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
      foreach(line ${lines})
        string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
        string(REGEX REPLACE "/.*$" "" to "${header}")
        if(NOT to STREQUAL from AND to IN_LIST tops AND NOT DEFINED seen_${from}/${to})
          set(seen_${from}/${to} "${file}: \"${header}\"")
          list(APPEND edges "${from}/${to}")
        endif()
      endforeach()
    endforeach()
    foreach(edge ${edges})
      string(REGEX REPLACE "/.*$" "" from "${edge}")
      string(REGEX REPLACE "^[^/]*/" "" to "${edge}")
      if(DEFINED seen_${to}/${from} AND from STRLESS to)
        string(APPEND refused "  ${shown}: ${from} and ${to} (${seen_${from}/${to}}; ${seen_${to}/${from}})\n")
      endif()
    endforeach()
    # The marks of one root do not reach the next (two layers may hold the same pair of names).
    foreach(edge ${edges})
      unset(seen_${edge})
    endforeach()
  endforeach()
  if(refused)
    message(FATAL_ERROR "Two folders of one layer include each other (move what both use below them both, or "
                        "into the one that uses the other):\n${refused}")
  endif()
endfunction()

# ostrel_refuse_higher_includes(<suite> <files> <sees> <roots>): the suite's files include only
# headers of the roots the suite's layer sees (<sees>), not those of another layer's root
# (<roots> holds them all), however its flags came to reach them.
function(ostrel_refuse_higher_includes suite files sees roots)
  set(unseen ${roots})
  list(REMOVE_ITEM unseen ${sees})
  set(refused "")
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
      foreach(root ${unseen})
        if(EXISTS ${root}/${header})
          file(RELATIVE_PATH shown_file ${CMAKE_SOURCE_DIR} ${file})
          file(RELATIVE_PATH shown_root ${CMAKE_SOURCE_DIR} ${root})
          string(APPEND refused "  ${shown_file}: \"${header}\" (${shown_root})\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(refused)
    message(SEND_ERROR "${suite} includes a layer it does not link (a suite links its layer's library and those "
                       "below; one that drives the whole application links ostrel_core):\n${refused}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(REPLACE "," ";" roots "${ROOTS}")
  if(DEFINED SUITE)
    string(REPLACE "," ";" files "${FILES}")
    string(REPLACE "," ";" sees "${SEES}")
    ostrel_refuse_higher_includes(${SUITE} "${files}" "${sees}" "${roots}")
  elseif(MUTUAL)
    ostrel_refuse_mutual_folders(${roots})
  else()
    ostrel_refuse_shared_names(${roots})
  endif()
endif()
