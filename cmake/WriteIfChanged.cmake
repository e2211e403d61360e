# For build steps run with cmake -P: writes `text` to `path` only when it differs, so an
# unchanged input rebuilds nothing.
function(write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()
