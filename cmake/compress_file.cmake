# cmake -DGZIP=… -DINPUT=file -DOUTPUT=file.gz -P compress_file.cmake
# Maximum compression, no file name or time stamp inside: the same input gives the same bytes.
execute_process(COMMAND ${GZIP} -9 -n -c INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT}.part
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "gzip failed on ${INPUT}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
