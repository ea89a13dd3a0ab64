# cmake -DNEWS=FILE -DOUT=changelog -DPACKAGE=NAME -DVERSION=X.Y.Z
#       -DMAINTAINER="Name <address>" -P debian_changelog.cmake
# Writes the package's changelog in Debian's format from the NEWS file. Each
# NEWS entry is a heading line "NAME VERSION (YYYY-MM-DD)" followed by its
# text, indented as the Debian changelog indents it ("  * " items); the entry
# gets the distribution line and the maintainer's trailer dated that day.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/take_line.cmake)

file(READ "${NEWS}" rest)
set(text "")
set(heading "")
set(newest "")

# Ends the entry being collected, with its trailer.
macro(finish_entry)
  if(heading)
    string(REGEX REPLACE "^\n+" "" body "${body}")
    string(REGEX REPLACE "\n+$" "\n" body "${body}")
    string(APPEND text "${heading}\n\n${body}\n -- ${MAINTAINER}  ${stamp}\n")
  endif()
endmacro()

while(NOT rest STREQUAL "")
  take_line(rest line)

  if(line MATCHES "^${PACKAGE} ([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
    finish_entry()
    if(text)
      string(APPEND text "\n")
    endif()
    set(version "${CMAKE_MATCH_1}")
    if(NOT newest)
      set(newest "${version}")
    endif()
    execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2}"
      OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${NEWS}: not a date in: ${line}")
    endif()
    set(heading "${PACKAGE} (${version}) unstable; urgency=medium")
    set(body "")
  elseif(heading)
    string(APPEND body "${line}\n")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "${NEWS}: text before the first entry heading: ${line}")
  endif()
endwhile()
finish_entry()

if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${NEWS}: the newest entry is for '${newest}', the project is ${VERSION}")
endif()
file(WRITE "${OUT}" "${text}")
