# cmake -DSCDOC=… -DRELEASE_DATE=YYYY-MM-DD -DINPUT=page.scd -DOUTPUT=page -P manual_page.cmake
# The page's date is the release's, not the build's, so the same source gives the same page.
execute_process(COMMAND date -u -d "${RELEASE_DATE}" +%s
  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "release date '${RELEASE_DATE}' is not a date")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT}.part
  ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "scdoc refused ${INPUT}: ${errors}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
