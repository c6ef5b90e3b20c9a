# The Windows stand-ins (tools/WindowsBuild), cross-built with MinGW-w64 as part of the
# normal build into ${CMAKE_BINARY_DIR}/bin/windows. Without the cross compiler they are
# left out and everything else still builds.
#
# Exported to the whole build (cache entries, so sibling folders see them too):
#   STANDIN_WINDOWS_AVAILABLE  ON when the Windows stand-ins are built
#   STANDIN_WINDOWS_BIN_DIR    their folder; empty when they are not built
#   STANDIN_WINDOWS_PROBE      full path of CorvaneVersionProbe.exe; empty when not built
#   STANDIN_WINDOWS_FILES      every file the Windows build makes, for OBJECT_DEPENDS
# and the target StandInWindows, which a user of the files depends on.

option(STANDIN_BUILD_WINDOWS "Cross-build the Windows stand-ins with MinGW-w64" ON)
find_program(STANDIN_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix)

function(standin_windows_export available bin_dir probe files)
  set(STANDIN_WINDOWS_AVAILABLE ${available} CACHE INTERNAL "The Windows stand-ins are built")
  set(STANDIN_WINDOWS_BIN_DIR "${bin_dir}" CACHE INTERNAL "Folder of the Windows stand-ins")
  set(STANDIN_WINDOWS_PROBE "${probe}" CACHE INTERNAL "CorvaneVersionProbe.exe")
  set(STANDIN_WINDOWS_FILES "${files}" CACHE INTERNAL "Files of the Windows stand-ins")
endfunction()

if(NOT STANDIN_BUILD_WINDOWS)
  message(STATUS "Windows stand-ins: off (STANDIN_BUILD_WINDOWS=OFF); the wine tests will skip")
  standin_windows_export(OFF "" "" "")
  return()
endif()
if(NOT STANDIN_MINGW_CXX)
  message(WARNING
    "Windows stand-ins: x86_64-w64-mingw32-g++-posix was not found, so TarvosSandboxServer.exe, "
    "TarvosSandboxServer-Win64-Test.exe, Corvane.dll and CorvaneVersionProbe.exe for Windows are left out, "
    "the stand-in SteamCMD carries no Windows server and the wine tests will skip. "
    "Install the Debian package g++-mingw-w64-x86-64 (scripts/setup.sh does) and configure again.")
  standin_windows_export(OFF "" "" "")
  return()
endif()

include(ExternalProject)
set(_standin_windows_dir ${CMAKE_BINARY_DIR}/bin/windows)
set(_standin_windows_files
  ${_standin_windows_dir}/TarvosSandboxServer.exe
  ${_standin_windows_dir}/TarvosSandboxServer-Win64-Test.exe
  ${_standin_windows_dir}/Corvane.dll
  ${_standin_windows_dir}/CorvaneVersionProbe.exe
  ${_standin_windows_dir}/test/CorvaneOddRecords.dll)

# BUILD_ALWAYS: the inner build decides what changed (its sources live in tools/ and
# DedicatedServerLauncher/Wine/); the byproducts let Ninja rebuild what embeds them.
ExternalProject_Add(StandInWindows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/WindowsBuild
  BINARY_DIR ${CMAKE_BINARY_DIR}/tools/WindowsBuild
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DSTANDIN_WINDOWS_OUTPUT_DIR=${_standin_windows_dir}
    -DSTANDIN_SERVER_REVISION=${STANDIN_SERVER_REVISION}
    -DSTANDIN_SERVER_SNAPSHOT=${STANDIN_SERVER_SNAPSHOT}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 2
  INSTALL_COMMAND ""
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${_standin_windows_files})

message(STATUS "Windows stand-ins: ${STANDIN_MINGW_CXX} builds them into ${_standin_windows_dir}")
standin_windows_export(ON "${_standin_windows_dir}" "${_standin_windows_dir}/CorvaneVersionProbe.exe" "${_standin_windows_files}")
