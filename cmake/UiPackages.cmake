cmake_minimum_required(VERSION 3.25)
# Installs the page's packages (npm ci into ui/node_modules) unless ui/node_modules already
# holds the install of this package.json and lock file, and holds a file lock while it looks
# and installs. Every build folder of a checkout shares ui/node_modules, and npm ci empties it
# before it fills it again: a second folder's install would take tsc and esbuild away from the
# first one's bundling and tests while it ran.
#   cmake -DNPM=<npm> -DUI=<ui folder> -DSTAMP=<stamp> -P UiPackages.cmake
file(SHA256 ${UI}/package.json package_sum)
file(SHA256 ${UI}/package-lock.json lock_sum)
set(wanted "${package_sum} ${lock_sum}\n")
# Written once an install has ended; npm ci removes it with the rest as it starts.
set(mark ${UI}/node_modules/.installed-from)
file(LOCK ${UI}/node_modules.lock GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE locked)
if(locked)
  message(FATAL_ERROR "Cannot lock ${UI}/node_modules.lock: ${locked}")
endif()
set(held "")
if(EXISTS ${mark})
  file(READ ${mark} held)
endif()
if(NOT held STREQUAL wanted)
  message(STATUS "Installing the page's packages (npm ci)")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error WORKING_DIRECTORY ${UI}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "npm ci failed in ${UI}: ${failed}")
  endif()
  file(WRITE ${mark} "${wanted}")
endif()
file(TOUCH ${STAMP})
