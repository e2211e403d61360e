cmake_minimum_required(VERSION 3.25)
# Runs cmake/UiPackages.cmake on a copy of the page's package files whose node_modules holds
# their install, and fails unless that install is left as it was (npm ci would empty it) and the
# build's stamp is made.
#   cmake -DINSTALL=<UiPackages.cmake> -DUI=<ui folder> -DNPM=<npm> -DWORK=<empty folder> -P ui_packages_kept.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/node_modules)
file(COPY ${UI}/package.json ${UI}/package-lock.json DESTINATION ${WORK})
file(SHA256 ${WORK}/package.json package_sum)
file(SHA256 ${WORK}/package-lock.json lock_sum)
file(WRITE ${WORK}/node_modules/.installed-from "${package_sum} ${lock_sum}\n")
file(WRITE ${WORK}/node_modules/in-use "a build beside this one reads it\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DNPM=${NPM} -DUI=${WORK} -DSTAMP=${WORK}/npm-ci.stamp -P ${INSTALL}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the install step failed: ${status}")
endif()
if(NOT EXISTS ${WORK}/node_modules/in-use)
  message(FATAL_ERROR "the install step emptied node_modules although it held this lock file's install")
endif()
if(NOT EXISTS ${WORK}/npm-ci.stamp)
  message(FATAL_ERROR "the install step made no stamp")
endif()
file(REMOVE_RECURSE ${WORK})
