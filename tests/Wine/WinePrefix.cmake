# The Wine prefix all wine tests share, as a CTest fixture (WinePrefix):
#   cmake -DWINE_PREFIX=<folder> -DACTION=setup -P WinePrefix.cmake    makes it anew
#   cmake -DWINE_PREFIX=<folder> -DACTION=cleanup -P WinePrefix.cmake  ends what runs in it
# Without Wine both succeed with a message: the tests then skip and say why.

if(NOT WINE_PREFIX OR NOT ACTION)
  message(FATAL_ERROR "Usage: cmake -DWINE_PREFIX=<folder> -DACTION=setup|cleanup -P WinePrefix.cmake")
endif()

find_program(WINEBOOT wineboot)
find_program(WINESERVER wineserver)
if(NOT WINEBOOT OR NOT WINESERVER)
  message(STATUS "Wine is not installed (no wineboot or wineserver): nothing to ${ACTION}; the wine tests will skip")
  return()
endif()

set(ENV{WINEPREFIX} "${WINE_PREFIX}")
set(ENV{WINEDEBUG} "-all")
# No Mono and no Gecko: wineboot must not offer to download them.
set(ENV{WINEDLLOVERRIDES} "mscoree=;mshtml=")

if(ACTION STREQUAL "cleanup")
  if(EXISTS "${WINE_PREFIX}")
    execute_process(COMMAND "${WINESERVER}" -k TIMEOUT 60 RESULT_VARIABLE result)
    message(STATUS "wineserver -k for ${WINE_PREFIX}: ${result}")
  endif()
  return()
endif()

if(NOT ACTION STREQUAL "setup")
  message(FATAL_ERROR "ACTION must be setup or cleanup, not '${ACTION}'")
endif()

# A prefix of an earlier run may still have its server; it must not serve the new one.
if(EXISTS "${WINE_PREFIX}")
  execute_process(COMMAND "${WINESERVER}" -k TIMEOUT 60 OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE_RECURSE "${WINE_PREFIX}")
endif()
file(MAKE_DIRECTORY "${WINE_PREFIX}")

string(TIMESTAMP started "%s")
execute_process(COMMAND "${WINEBOOT}" -i TIMEOUT 240 RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# The registry reaches the disk when the prefix's server ends, a few seconds after wineboot.
execute_process(COMMAND "${WINESERVER}" -w TIMEOUT 60)
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
if(NOT result EQUAL 0 OR NOT EXISTS "${WINE_PREFIX}/system.reg")
  message(FATAL_ERROR "wineboot -i failed for ${WINE_PREFIX} (result ${result}):\n${output}")
endif()
message(STATUS "Wine prefix ${WINE_PREFIX} made in ${seconds} s")
# One server for the whole run, kept while the tests come and go (it ends a minute after
# the last client, or at the cleanup): a program started just as a lingering server quits
# would otherwise fail to start.
execute_process(COMMAND "${WINESERVER}" -p60 TIMEOUT 60 RESULT_VARIABLE persistent)
message(STATUS "persistent wineserver for ${WINE_PREFIX}: ${persistent}")
