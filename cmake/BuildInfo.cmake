# Build values come from git at configure time; without git they keep the program's defaults.
set(LVC_BUILD_VERSION "v0.0.0-SNAPSHOT")
set(LVC_BUILD_COMMIT "unknown")
set(LVC_BUILD_TIME "unknown")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --always --match "v*" --abbrev=0
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE tag
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE tag_rc)
  if(tag_rc EQUAL 0 AND tag MATCHES "^v[0-9]")
    set(LVC_BUILD_VERSION "${tag}")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE commit
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE commit_rc)
  if(commit_rc EQUAL 0 AND commit)
    set(LVC_BUILD_COMMIT "${commit}")
    string(TIMESTAMP LVC_BUILD_TIME "%Y-%m-%dT%H:%M:%SZ" UTC)
  endif()
endif()
set(LVC_COMPILER "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(LVC_COMPILER "g++ ${CMAKE_CXX_COMPILER_VERSION}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_info.cpp.in ${CMAKE_BINARY_DIR}/generated/build_info.cpp @ONLY)
add_library(lvc_buildinfo STATIC ${CMAKE_BINARY_DIR}/generated/build_info.cpp)
target_include_directories(lvc_buildinfo PUBLIC ${CMAKE_SOURCE_DIR}/src)
