# Shared build helpers of the project.

# hv_add_layer(NAME DIR [LIBS ...]): a static library of every .cpp below DIR.
function(hv_add_layer name)
  cmake_parse_arguments(L "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # Offline tools and data generators (folders named tools/) are not part of a layer.
  list(FILTER srcs EXCLUDE REGEX "/tools/")
  foreach(ex ${L_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    set(empty ${PROJECT_BINARY_DIR}/generated/empty_${name}.cpp)
    file(WRITE ${empty} "// ${name} has no sources yet.\n")
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# hv_link_whole(TARGET LIB ...): link static libraries whole, with exported symbols,
# so the program can find its own functions by name through dlsym.
function(hv_link_whole target)
  target_link_libraries(${target} PRIVATE -Wl,--whole-archive ${ARGN} -Wl,--no-whole-archive)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

# hv_embed_file(TARGET SYMBOL FILE): compresses FILE with zlib into a generated source
# added to TARGET. The source defines, with C linkage:
#   const unsigned char SYMBOL_z[]; const unsigned long SYMBOL_zSize; const unsigned long SYMBOL_rawSize;
# Inflate it with hv::inflateEmbedded (hv_core/base/Embedded.h).
function(hv_embed_file target symbol file)
  get_filename_component(abs ${file} ABSOLUTE)
  set(out ${PROJECT_BINARY_DIR}/generated/embed/${symbol}.cpp)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated/embed)
  add_custom_command(OUTPUT ${out}
    COMMAND hv_embed ${abs} ${symbol} ${out}
    DEPENDS hv_embed ${abs}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# didod_timeout(VAR SECONDS): a test's time limit; the sanitizer builds run several times slower.
function(didod_timeout var seconds)
  if(DIDOD_SANITIZE OR DIDOD_TSAN)
    math(EXPR seconds "${seconds} * 4")
  endif()
  set(${var} ${seconds} PARENT_SCOPE)
endfunction()

# HV_GTEST_PROPERTIES_<name>, when set, adds test properties to every discovered test of <name>.
# hv_add_gtest(NAME LIBS...): one test executable of every .cpp in the current folder.
#
# DIDOD_TEST_SUITES_<NAME> (a regular expression of suite names) keeps in the executable only the
# files with a test of those suites and the files with no test (fixtures, helpers): a tree that runs
# some suites only compiles no others.
function(hv_add_gtest name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(DIDOD_TEST_SUITES_${name})
    set(kept)
    foreach(src ${srcs})
      file(STRINGS ${src} all_tests REGEX "^(TYPED_)?TEST(_F|_P)?\\(")
      file(STRINGS ${src} wanted REGEX "^(TYPED_)?TEST(_F|_P)?\\((${DIDOD_TEST_SUITES_${name}}),")
      if(wanted OR NOT all_tests)
        list(APPEND kept ${src})
      endif()
    endforeach()
    set(srcs ${kept})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  hv_link_whole(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE HV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  if("didod_sdk" IN_LIST ARGN)
    hv_front_libraries(${name}) # every test is a process of its own: its start counts many times
  endif()
  if(DIDOD_SANITIZE)
    # Leaks inside third-party libraries, each with its reason. The unoptimised sanitizer build runs
    # the Monte-Carlo checks several times slower, hence the longer limit.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 1200
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0"
      ${HV_GTEST_PROPERTIES_${name}})
  elseif(DIDOD_TSAN)
    # The thread checker runs the renders several times slower too.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 1200 ${HV_GTEST_PROPERTIES_${name}})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 ${HV_GTEST_PROPERTIES_${name}})
  endif()
endfunction()
