# cmake -DIN=FILE -DOUT=FILE.gz -P gzip_file.cmake
# Compresses at the highest level and without the name and time stamp of the
# input, so the same input always gives the same bytes.
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND gzip -9 -n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip ${IN}: ${status}")
endif()
