# take_line(TEXT_VAR LINE_VAR): moves the first line of the text in TEXT_VAR,
# without its line end, into LINE_VAR. Unlike a CMake list, it keeps every
# character of the line, semicolons and brackets included.
macro(take_line text_var line_var)
  string(FIND "${${text_var}}" "\n" _take_line_end)
  if(_take_line_end EQUAL -1)
    string(LENGTH "${${text_var}}" _take_line_end)
  endif()
  string(SUBSTRING "${${text_var}}" 0 ${_take_line_end} ${line_var})
  math(EXPR _take_line_end "${_take_line_end} + 1")
  string(SUBSTRING "${${text_var}}" ${_take_line_end} -1 ${text_var})
endmacro()
