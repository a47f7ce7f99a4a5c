# Build helpers shared by every folder.
include(GoogleTest)

set(VOLETA_WARNINGS -Wall -Wextra)

# The static library of one subsystem folder: every .cpp file in the folder
# but a program's main.cpp. Headers are included by their path from the top
# of the tree ("vm/lua.h").
function(voleta_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources} ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VOLETA_WARNINGS})
endfunction()

# voleta_suppressions(FILE REGEX OUT BODY...): the lines of .ci/FILE that
# match REGEX joined into supp_text, and a source OUT in the build folder
# made of the BODY lines (which may name @supp_text@); every program of the
# build carries it (VOLETA_LSAN_SOURCE).
function(voleta_suppressions file regex out)
  set(supp_file ${PROJECT_SOURCE_DIR}/.ci/${file})
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${supp_file})
  file(STRINGS ${supp_file} supp_lines REGEX "${regex}")
  list(JOIN supp_lines "\\n" supp_text)
  set(source ${PROJECT_BINARY_DIR}/${out})
  # Each BODY line by its own ARGV: a list would split them at their ";".
  set(body "")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 3 ${last})
    string(APPEND body "${ARGV${i}}")
  endforeach()
  string(CONFIGURE "${body}" body @ONLY)
  file(WRITE ${source}.in "${body}")
  configure_file(${source}.in ${source} COPYONLY)
  set(VOLETA_LSAN_SOURCE ${source} PARENT_SCOPE)
endfunction()

# In sanitizer builds every program carries the leak suppressions of
# .ci/lsan.supp (leaks inside host libraries only), so a bare ctest, a test
# that starts a program and a program run by hand all behave alike.
# They also carry intercept_tls_get_addr=0. With it on, the runtime (GCC
# 12's) records the block of every dynamic TLS module a thread first uses,
# and takes a block that lies 16 bytes into a page for one with glibc
# 2.19's header before it: it reads the allocator's own chunk header as the
# block's start and size, and the leak check's thread scan at exit then
# reads that nonsense range and dies ("Tracer caught signal 11").
# Whether the block (the main thread's one of Mesa's LLVM, in a windowed
# run) lands there depends on the heap's layout, so on the build folder and
# on Mesa's thread count. Other blocks are recorded with no size, so no
# scan is lost: the leak check of our own code is unchanged
# (tests/build/dynamic_tls_app.cpp).
if(VOLETA_SANITIZE)
  voleta_suppressions(lsan.supp "^leak:" lsan_suppressions.cpp
    "// Generated from .ci/lsan.supp.\n"
    "extern \"C\" const char *__lsan_default_suppressions() { return \"@supp_text@\\n\"; }\n"
    "extern \"C\" const char *__lsan_default_options() {\n"
    "    return \"print_suppressions=0:intercept_tls_get_addr=0\";\n"
    "}\n"
    "extern \"C\" const char *__ubsan_default_options() { return \"print_stacktrace=1\"; }\n")
endif()
# The ThreadSanitizer build's programs carry the suppressions of
# .ci/tsan.supp (races inside host libraries only) the same way.
if(VOLETA_TSAN)
  voleta_suppressions(tsan.supp "^[a-z_]+:" tsan_suppressions.cpp
    "// Generated from .ci/tsan.supp.\n"
    "extern \"C\" const char *__tsan_default_suppressions() { return \"@supp_text@\\n\"; }\n")
endif()

# A program of ours (tool, benchmark, test application). GCC 12 reports a
# false overlap inside libstdc++ wherever "text" + std::string(...) is
# inlined (its bug 105651), which test programs do everywhere; the
# libraries keep -Wrestrict.
function(voleta_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${VOLETA_LSAN_SOURCE})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VOLETA_WARNINGS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# The command our programs run under, for tests that start them: the
# cross build's emulator (qemu-user), as shell words; empty natively.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " VOLETA_EMULATOR)

# (GoogleTest programs carry it compiled into test_support, as discovered
# tests take only one value per environment property.)

# A GoogleTest program; each of its cases becomes a CTest test carrying LABEL
# (the folder it tests) and the headless SDL drivers. Every test program gets
# test_support (tests/support); with PLAYER it links the player library too.
function(voleta_gtest name label)
  cmake_parse_arguments(A "PLAYER" "" "SOURCES;LIBS" ${ARGN})
  set(player)
  if(A_PLAYER)
    set(player player)
  endif()
  voleta_program(${name} SOURCES ${A_SOURCES}
                 LIBS ${A_LIBS} test_support ${player} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${label} TIMEOUT 300
               ENVIRONMENT SDL_VIDEODRIVER=dummy
               ENVIRONMENT_MODIFICATION SDL_AUDIODRIVER=set:dummy)
endfunction()

# A CTest test that runs a command, with the same label rule and environment.
function(voleta_test name label)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 300
    ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;VOLETA_EMULATOR=${VOLETA_EMULATOR}")
endfunction()

# A libFuzzer target NAME from NAME.cpp: NAME_replay runs it over its corpus
# (NAME_corpus beside the source, and any SEEDS folders) as the CTest test
# NAME_corpus in every build; builds configured with VOLETA_FUZZ (clang) also
# make NAME itself for libFuzzer.
function(voleta_fuzz_target name label)
  cmake_parse_arguments(A "" "" "LIBS;SEEDS" ${ARGN})
  voleta_program(${name}_replay SOURCES ${name}.cpp ${PROJECT_SOURCE_DIR}/tests/cart/fuzz_replay.cpp
                 LIBS ${A_LIBS})
  voleta_test(${name}_corpus ${label} ${name}_replay ${CMAKE_CURRENT_SOURCE_DIR}/${name}_corpus
              ${A_SEEDS})
  if(VOLETA_FUZZ)
    voleta_program(${name} SOURCES ${name}.cpp LIBS ${A_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# One GoogleTest program per tested folder: every *_test.cpp beside this call.
function(voleta_folder_tests label)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(sources)
    voleta_gtest(${label}_tests ${label} SOURCES ${sources} LIBS ${A_LIBS})
  endif()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt
# (tools/, bench/: one program per subfolder).
function(voleta_subfolders)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${entries})
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Packs the pod file OUTPUT (relative to the current build folder) from the
# manifest MANIFEST (relative to the current source folder) with podtool at
# build time. podtool's depfile names every manifest and source it read, so
# a change to any of them packs again. A target named after the output
# ("pod_" and the output's name) builds it with everything.
function(voleta_pack_pod output manifest)
  get_filename_component(out ${output} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  get_filename_component(in ${manifest} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  add_custom_command(OUTPUT ${out}
    COMMAND podtool pack ${in} ${out} --depfile ${out}.d
    DEPENDS podtool ${in}
    DEPFILE ${out}.d
    COMMENT "Packing ${output}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "pod_${output}" target)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()
