# The program's version: the project version, and the git revision when the
# source is a git clone. Configuration runs again whenever HEAD moves.
set(OSTREL_GIT_REVISION "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --short=10 HEAD
    OUTPUT_VARIABLE OSTREL_GIT_REVISION OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE git_result)
  if(NOT git_result EQUAL 0)
    set(OSTREL_GIT_REVISION "")
  endif()
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse
      --path-format=absolute --git-path logs/HEAD --git-path HEAD
    OUTPUT_VARIABLE git_paths OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE "\n" ";" git_paths "${git_paths}")
  foreach(path ${git_paths})
    if(EXISTS "${path}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    endif()
  endforeach()
endif()

set(OSTREL_VERSION_TEXT "${PROJECT_VERSION}")
if(OSTREL_GIT_REVISION)
  string(APPEND OSTREL_VERSION_TEXT " (git ${OSTREL_GIT_REVISION})")
endif()
configure_file("${PROJECT_SOURCE_DIR}/src/OstrelVersion.h.in"
  "${PROJECT_BINARY_DIR}/generated/OstrelVersion.h" @ONLY)
