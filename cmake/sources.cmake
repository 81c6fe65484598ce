# The source lists that the programs' build and the fuzz build share. Every
# .cpp of these folders belongs to its list, so a new file needs no edit.
get_filename_component(VOSK_TOP ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# The core: values, driver, regex, compiler, exec and dos.
file(GLOB VOSK_CORE_SOURCES CONFIGURE_DEPENDS
  ${VOSK_TOP}/values/*.cpp ${VOSK_TOP}/driver/*.cpp ${VOSK_TOP}/regex/*.cpp
  ${VOSK_TOP}/compiler/*.cpp ${VOSK_TOP}/compiler/*/*.cpp
  ${VOSK_TOP}/exec/*/*.cpp ${VOSK_TOP}/dos/*.cpp
  ${VOSK_TOP}/dos/*/*.cpp)

# Platform stand-ins: what both programs share, then one set per program.
file(GLOB PLAT_COMMON_SOURCES CONFIGURE_DEPENDS ${VOSK_TOP}/platform/*.cpp)
file(GLOB PLAT_DOS_SOURCES CONFIGURE_DEPENDS ${VOSK_TOP}/platform/dos/*.cpp)
file(GLOB PLAT_WIN_SOURCES CONFIGURE_DEPENDS ${VOSK_TOP}/platform/win/*.cpp)

# main, for both programs.
file(GLOB VOSK_MAIN_SOURCES CONFIGURE_DEPENDS ${VOSK_TOP}/driver/vosk/*.cpp)
