# The page's generated table of the IPC rows (ui/src/ipc/rows.gen.ts) from `ov-ipc --rows`:
# MODE=write writes it, MODE=check fails when the checked-in one differs.
#   cmake -DOV_IPC=<ov-ipc> -DTABLE=<rows.gen.ts> -DMODE=write|check -P IpcRows.cmake
execute_process(COMMAND ${OV_IPC} --rows OUTPUT_VARIABLE document RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "`${OV_IPC} --rows` failed (${status})")
endif()
string(STRIP "${document}" document)
set(generated "// Generated from the backend by `ov-ipc --rows`; do not edit. Regenerate: ninja -C build ipc_rows\n")
string(APPEND generated "export const rows = ${document} as const;\n")
if(MODE STREQUAL "write")
  file(WRITE ${TABLE} "${generated}")
  return()
endif()
file(READ ${TABLE} checked_in)
if(NOT checked_in STREQUAL generated)
  message(FATAL_ERROR "${TABLE} is not the backend's rows: regenerate it with `ninja -C build ipc_rows`")
endif()
