# cmake -DLICENSE=FILE -DOUT=copyright -DPACKAGE=NAME -DCONTACT="Name <address>"
#       -P debian_copyright.cmake
# Writes the package's copyright file in Debian's machine-readable format
# from the LICENSE file: its "Copyright (c) YEARS HOLDER" line, and the
# licence text that follows it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/take_line.cmake)

file(READ "${LICENSE}" rest)
set(holder "")
set(licence "")
while(NOT rest STREQUAL "")
  take_line(rest line)

  if(NOT holder)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    string(APPEND licence " .\n")
  else()
    string(APPEND licence " ${line}\n")
  endif()
endwhile()
string(REGEX REPLACE "^( \\.\n)+" "" licence "${licence}")
string(REGEX REPLACE "( \\.\n)+$" "" licence "${licence}")
if(NOT holder OR licence STREQUAL "")
  message(FATAL_ERROR "${LICENSE}: no copyright line, or no licence text after it")
endif()

file(WRITE "${OUT}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PACKAGE}
Upstream-Contact: ${CONTACT}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${licence}")
