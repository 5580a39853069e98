# The bounds that the documents state, read from the code that keeps them, so that the manual
# page and the READMEs made from doc/ cannot say otherwise: LAUNCHER_HANDOVER_SECONDS and
# LAUNCHER_STARTING_SECONDS (launcher/run.h), LAUNCHER_LONGEST_KEY_SECONDS and
# LAUNCHER_KEY_QUIET_MILLISECONDS (launcher/key_wait_posix.h).

# Sets `variable` to the constant `name` of launcher/`header`, divided by `unit`, which must
# divide it: the documents speak of whole seconds.
function(read_bound variable header name unit)
  set(file ${PROJECT_SOURCE_DIR}/launcher/${header})
  file(STRINGS ${file} line REGEX "${name} = [0-9]+;")
  string(REGEX REPLACE ".*${name} = ([0-9]+).*" "\\1" value "${line}")
  if(NOT value MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${name} is not found as a number in ${file}")
  endif()
  math(EXPR whole "${value} / ${unit}")
  math(EXPR rest "${value} % ${unit}")
  if(NOT rest EQUAL 0)
    message(FATAL_ERROR "${name} (${value}) is not a whole number of ${unit} ms, as the "
      "documents state it")
  endif()
  set(${variable} ${whole} PARENT_SCOPE)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()

read_bound(LAUNCHER_HANDOVER_SECONDS run.h kHandoverLimitMilliseconds 1000)
read_bound(LAUNCHER_STARTING_SECONDS run.h kStartingLimitMilliseconds 1000)
read_bound(LAUNCHER_LONGEST_KEY_SECONDS key_wait_posix.h kLongestKeyMilliseconds 1000)
read_bound(LAUNCHER_KEY_QUIET_MILLISECONDS key_wait_posix.h kQuietMilliseconds 1)
