# The demo build's own throw-away minisign key pair, made once at configure time. The public key
# is built into the demo program; the secret key stays in the build folder to sign demo updates.
# Another build folder that must accept the same updates points ORVANE_DEMO_UPDATE_KEY_DIR here.
function(orvane_demo_update_key out_var)
  set(dir "${ORVANE_DEMO_UPDATE_KEY_DIR}")
  if(NOT EXISTS "${dir}/key.pub" OR NOT EXISTS "${dir}/key.sec")
    find_program(ORVANE_MINISIGN minisign)
    if(NOT ORVANE_MINISIGN)
      message(WARNING "minisign not found: the demo build gets no update key and refuses every install")
      set(${out_var} "" PARENT_SCOPE)
      return()
    endif()
    file(MAKE_DIRECTORY "${dir}")
    execute_process(
      COMMAND ${ORVANE_MINISIGN} -G -f -W -p "${dir}/key.pub" -s "${dir}/key.sec"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "minisign could not make the demo update key: ${err}")
    endif()
  endif()
  execute_process(COMMAND base64 -w0 "${dir}/key.pub" OUTPUT_VARIABLE key RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot read the demo update key ${dir}/key.pub")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}/key.pub")
  set(${out_var} "${key}" PARENT_SCOPE)
endfunction()
