# One executable per station configuration: generated constants for C++ and the document, the
# bundled document, its embedding, and the program itself.
file(STRINGS ${CMAKE_SOURCE_DIR}/config/permissions.txt _orvane_permission_lines)
set(ORVANE_PERMISSIONS_LIST "")
foreach(line IN LISTS _orvane_permission_lines)
  if(line AND NOT line MATCHES "^#")
    string(APPEND ORVANE_PERMISSIONS_LIST "\"${line}\", ")
  endif()
endforeach()

function(orvane_add_flavour name)
  cmake_parse_arguments(F "" "ORIGIN;STREAM_PORT;UPDATE_PUBKEY;VERSION;SLEEP_MINUTE_MS;SLEEP_FADE_MS" "" ${ARGN})
  # The generated files read ORVANE_VERSION; a flavour may carry a version of its own.
  if(F_VERSION)
    set(ORVANE_VERSION "${F_VERSION}")
  endif()
  if(NOT F_ORIGIN MATCHES "^([a-z]+)://([^/:]+)(:[0-9]+)?$")
    message(FATAL_ERROR "origin must be scheme://host[:port], got '${F_ORIGIN}'")
  endif()
  set(host "${CMAKE_MATCH_2}")
  # Both go into generated source text: nothing that could end a string literal.
  if(NOT "${F_UPDATE_PUBKEY}" MATCHES "^[A-Za-z0-9+/=]*$")
    message(FATAL_ERROR "the update public key must be Base64 text, got '${F_UPDATE_PUBKEY}'")
  endif()
  if(NOT "${ORVANE_VERSION}" MATCHES "^[0-9A-Za-z.+-]+$")
    message(FATAL_ERROR "the version must be like 1.4.10, got '${ORVANE_VERSION}'")
  endif()
  # The sleep timer's durations: a real minute and 30 s unless a test build asks otherwise.
  set(FLAVOUR_SLEEP_MINUTE_MS 60000)
  set(FLAVOUR_SLEEP_FADE_MS 30000)
  foreach(d IN ITEMS SLEEP_MINUTE_MS SLEEP_FADE_MS)
    if(DEFINED F_${d})
      if(NOT "${F_${d}}" MATCHES "^[1-9][0-9]*$")
        message(FATAL_ERROR "${d} must be a whole number of milliseconds, got '${F_${d}}'")
      endif()
      set(FLAVOUR_${d} "${F_${d}}")
    endif()
  endforeach()
  set(FLAVOUR_COMMAND "${name}")
  set(FLAVOUR_UPDATE_PUBKEY "${F_UPDATE_PUBKEY}")
  set(FLAVOUR_ORIGIN "${F_ORIGIN}")
  set(FLAVOUR_ORIGIN_HTTP "http://${host}")
  set(FLAVOUR_STREAM_PORT "${F_STREAM_PORT}")
  set(FLAVOUR_STREAM_SERVER "http://${host}:${F_STREAM_PORT}")
  if(ORVANE_UPDATE_ENDPOINT)
    set(FLAVOUR_UPDATE_ENDPOINT "${ORVANE_UPDATE_ENDPOINT}")
  else()
    set(FLAVOUR_UPDATE_ENDPOINT "${F_ORIGIN}/downloads/latest.json")
  endif()
  list(JOIN ORVANE_RELAY_PORTS ", " FLAVOUR_RELAY_PORTS)
  list(GET ORVANE_RELAY_PORTS 0 FLAVOUR_FIRST_RELAY_PORT)
  # The application scheme in its scheme form and as an origin; commands travel as script
  # messages, which have no address of their own to allow.
  set(scheme "orvane: orvane://localhost")
  set(loop "http://127.0.0.1:${F_STREAM_PORT}")
  foreach(port IN LISTS ORVANE_RELAY_PORTS)
    string(APPEND loop " http://127.0.0.1:${port}")
  endforeach()
  string(APPEND loop " http://127.0.0.1:*")
  set(FLAVOUR_CSP "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval' ${scheme}; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: ${scheme} ${F_ORIGIN}; media-src 'self' ${F_ORIGIN} ${FLAVOUR_ORIGIN_HTTP} ${FLAVOUR_STREAM_SERVER} ${loop} blob:; connect-src 'self' ${F_ORIGIN} ${FLAVOUR_ORIGIN_HTTP} ${FLAVOUR_STREAM_SERVER} ${loop} http://127.0.0.1")
  set(FLAVOUR_PERMISSIONS "${ORVANE_PERMISSIONS_LIST}")

  set(out ${CMAKE_BINARY_DIR}/flavours/${name})
  configure_file(${CMAKE_SOURCE_DIR}/config/build_config.hpp.in ${out}/generated/orvane_build_config.hpp @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/config/build_config.js.in ${out}/generated/config.js @ONLY)

  add_custom_command(
    OUTPUT ${out}/ui/app.js
    COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/ui/build.mjs --config ${out}/generated/config.js --out ${out}/ui/app.js
    DEPENDS ${ORVANE_UI_SOURCES} ${out}/generated/config.js ${CMAKE_SOURCE_DIR}/ui/build.mjs
    COMMENT "Bundling the document for ${name}")

  set(pairs "")
  set(deps ${out}/ui/app.js)
  foreach(f IN LISTS ORVANE_UI_STATIC)
    if(EXISTS ${CMAKE_SOURCE_DIR}/ui/${f})
      list(APPEND pairs "${f}=${CMAKE_SOURCE_DIR}/ui/${f}")
      list(APPEND deps ${CMAKE_SOURCE_DIR}/ui/${f})
    endif()
  endforeach()
  list(APPEND pairs "app.js=${out}/ui/app.js" "!bridge.js=${CMAKE_SOURCE_DIR}/ui/bridge.js")
  list(APPEND deps ${CMAKE_SOURCE_DIR}/ui/bridge.js)
  list(APPEND pairs "!window-icon.png=${ORVANE_WINDOW_ICON}")
  list(APPEND deps ${ORVANE_WINDOW_ICON} orvane_window_icon_png)
  add_custom_command(
    OUTPUT ${out}/embedded_assets.cpp
    COMMAND orvane_embed ${out}/embedded_assets.cpp ${pairs}
    DEPENDS orvane_embed ${deps}
    COMMENT "Embedding the document for ${name}")
  # The embedded document is a target of its own, so that targets in other directories (the
  # asset tests) depend on it rather than on a generated file they cannot build themselves.
  add_library(${name}_document OBJECT ${out}/embedded_assets.cpp)
  target_link_libraries(${name}_document PUBLIC orvane_core)
  target_include_directories(${name}_document INTERFACE ${out}/generated)

  add_executable(${name} ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_document orvane_linux)
  # Lets tests compare what a flavour serves with the files it was built from.
  set_property(GLOBAL PROPERTY ORVANE_FLAVOUR_${name}_DIR ${out})
endfunction()
