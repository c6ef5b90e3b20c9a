# The stand-ins' sources, for the Linux build (tools/CMakeLists.txt) and the Windows build
# (tools/WindowsBuild): one list for both, so neither can fall behind. Platform files
# X.Linux.cpp / X.Windows.cpp are picked for the platform being built.

if(WIN32)
  set(STANDIN_PLATFORM Windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(STANDIN_PLATFORM Linux)
else()
  message(FATAL_ERROR "The stand-ins are built for Linux and Windows only, not for ${CMAKE_SYSTEM_NAME}")
endif()

set(STANDIN_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR})

set(STANDIN_COMMON_SOURCES
  Common/FileUtils.cpp
  Common/FileUtils.${STANDIN_PLATFORM}.cpp
  Common/IniReader.cpp
  Common/LogFile.cpp
  Common/LogFile.${STANDIN_PLATFORM}.cpp
  Common/ProcessUtils.${STANDIN_PLATFORM}.cpp
  Common/Socket.${STANDIN_PLATFORM}.cpp
  Common/SwitchSet.cpp
  Common/TextUtils.cpp)
if(WIN32)
  list(APPEND STANDIN_COMMON_SOURCES Common/WideText.Windows.cpp)
endif()

set(STANDIN_STARTER_SOURCES StandInServer/StarterMain.cpp)

set(STANDIN_SERVER_SOURCES
  StandInServer/GameServer.cpp
  StandInServer/RconPacket.cpp
  StandInServer/RconServer.cpp
  StandInServer/SaveDatabase.cpp
  StandInServer/ServerMain.cpp
  StandInServer/ServerSettings.cpp
  StandInServer/ServerSwitches.cpp
  StandInServer/StopSignals.${STANDIN_PLATFORM}.cpp)

set(STANDIN_ENGINE_LIBRARY_SOURCES StandInServer/CorvaneVersion.cpp)

list(TRANSFORM STANDIN_COMMON_SOURCES PREPEND ${STANDIN_TOOLS_DIR}/)
list(TRANSFORM STANDIN_STARTER_SOURCES PREPEND ${STANDIN_TOOLS_DIR}/)
list(TRANSFORM STANDIN_SERVER_SOURCES PREPEND ${STANDIN_TOOLS_DIR}/)
list(TRANSFORM STANDIN_ENGINE_LIBRARY_SOURCES PREPEND ${STANDIN_TOOLS_DIR}/)
