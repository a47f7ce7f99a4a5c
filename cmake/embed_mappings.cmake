# Build step: turns a game-controller mapping file into the C++ table of
# built-in mappings, one string a line; lines starting with '#' (the licence
# notice) and empty lines are left out. Refuses a line that the table could
# not hold as it is.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -P embed_mappings.cmake
file(READ ${INPUT} content)
string(REPLACE "\r" "" content "${content}")
string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" content "${content}")
if(content MATCHES "[;\"\\]" OR content MATCHES "\\[" OR content MATCHES "]")
  message(FATAL_ERROR "${INPUT}: a mapping holds ; \" \\ [ or ]")
endif()
string(REPLACE "\n" ";" lines "${content}")
set(table "")
set(count 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(APPEND table "    \"${line}\",\n")
  math(EXPR count "${count} + 1")
endforeach()
get_filename_component(source ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${source} by the build.\n"
  "#include \"framework/platform/joystick.h\"\n\n"
  "const char *const controller_db_mapping[] = {\n${table}};\n"
  "const int controller_db_mapping_count = ${count};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
