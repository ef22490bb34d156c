# Writes the text of INPUT as one C++ raw string literal into OUTPUT, so a data file that pages and
# tests also read stays the single source of what the program compiles in.
# Usage: cmake -DINPUT=file -DOUTPUT=file.inc -P embed-text.cmake
file(READ "${INPUT}" text)
set(delimiter "pzembed")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp" "R\"${delimiter}(${text})${delimiter}\"\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
