# The parser tables: tools/parsegen.py makes them from compiler/parse/grammar.y in
# the build tree's generated/ folder (on the include path), target
# vosk_generated. A grammar change regenerates them and recompiles the
# parser driver. Include after cmake/sources.cmake.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VOSK_GENERATED ${CMAKE_BINARY_DIR}/generated)
set(VOSK_GRAMMAR ${VOSK_TOP}/compiler/parse/grammar.y)
set(VOSK_PARSE_TABLES ${VOSK_GENERATED}/parse_tables.h)

add_custom_command(
  OUTPUT ${VOSK_PARSE_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSK_GENERATED}
  COMMAND ${Python3_EXECUTABLE} ${VOSK_TOP}/tools/parsegen.py
          ${VOSK_GRAMMAR} ${VOSK_PARSE_TABLES}
          --report ${VOSK_GENERATED}/parse_tables.txt
  DEPENDS ${VOSK_TOP}/tools/parsegen.py ${VOSK_GRAMMAR}
  COMMENT "Generating the parser tables from compiler/parse/grammar.y"
  VERBATIM)
add_custom_target(vosk_generated DEPENDS ${VOSK_PARSE_TABLES})

set_source_files_properties(${VOSK_TOP}/compiler/parse/parse.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR}
  PROPERTIES OBJECT_DEPENDS ${VOSK_PARSE_TABLES})
