# A newer demo program for the demo station to offer as an update: the demo flavour built again
# with a higher version and signed with the demo key (orvane-demo-next and its .minisig beside it).
# The end-to-end tests install it over a copy of orvane-demo.
function(orvane_demo_update_build out_version out_program out_signature)
  set(${out_version} "" PARENT_SCOPE)
  if(ORVANE_DEMO_NEXT_VERSION)
    set(version "${ORVANE_DEMO_NEXT_VERSION}")
  elseif(ORVANE_VERSION MATCHES "^(.*[.])?([0-9]+)$")
    math(EXPR last "${CMAKE_MATCH_2} + 1")
    set(version "${CMAKE_MATCH_1}${last}")
  else()
    message(FATAL_ERROR "cannot count on from the version '${ORVANE_VERSION}': set ORVANE_DEMO_NEXT_VERSION")
  endif()
  find_program(ORVANE_MINISIGN minisign)
  set(secret "${ORVANE_DEMO_UPDATE_KEY_DIR}/key.sec")
  if(NOT ORVANE_DEMO_UPDATE_PUBKEY OR NOT ORVANE_MINISIGN OR NOT EXISTS "${secret}")
    message(WARNING "no demo update key or no minisign: the demo station has no signed update to offer")
    return()
  endif()
  orvane_add_flavour(orvane-demo-next ORIGIN "${ORVANE_DEMO_ORIGIN}"
    STREAM_PORT "${ORVANE_DEMO_STREAM_PORT}" UPDATE_PUBKEY "${ORVANE_DEMO_UPDATE_PUBKEY}"
    VERSION "${version}")
  set(signature "${CMAKE_BINARY_DIR}/orvane-demo-next.minisig")
  # The trusted comment "ORVANE <version>[ text]" binds the signature to this version: the
  # program installs nothing whose comment names another.
  add_custom_command(OUTPUT "${signature}"
    COMMAND ${ORVANE_MINISIGN} -S -q -s "${secret}" -m $<TARGET_FILE:orvane-demo-next>
      -x "${signature}" -t "ORVANE ${version} (demo)"
    DEPENDS orvane-demo-next "${secret}"
    COMMENT "Signing the demo update ${version}" VERBATIM)
  add_custom_target(orvane_demo_next_signature ALL DEPENDS "${signature}")
  set(${out_version} "${version}" PARENT_SCOPE)
  set(${out_program} "${CMAKE_BINARY_DIR}/orvane-demo-next" PARENT_SCOPE)
  set(${out_signature} "${signature}" PARENT_SCOPE)
endfunction()
