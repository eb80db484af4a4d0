# Writes <build>/endpoints.json from the cache settings the program is built with, so the scripts,
# the end-to-end tests and the benchmarks never carry their own copy of a port.
function(orvane_check_port value what)
  if(NOT value MATCHES "^[1-9][0-9]*$" OR value GREATER 65535)
    message(FATAL_ERROR "${what}: '${value}' is not a port number (1 to 65535)")
  endif()
endfunction()

foreach(port IN LISTS ORVANE_RELAY_PORTS)
  orvane_check_port("${port}" ORVANE_RELAY_PORTS)
endforeach()
list(JOIN ORVANE_RELAY_PORTS "," ORVANE_RELAY_PORTS_JSON)

if(NOT ORVANE_DEMO_ORIGIN MATCHES "^(https?)://([^/:]+)(:([0-9]+))?$")
  message(FATAL_ERROR "ORVANE_DEMO_ORIGIN must be http(s)://host[:port], got '${ORVANE_DEMO_ORIGIN}'")
endif()
if(CMAKE_MATCH_4)
  set(ORVANE_DEMO_ORIGIN_PORT "${CMAKE_MATCH_4}")
elseif(CMAKE_MATCH_1 STREQUAL "https")
  set(ORVANE_DEMO_ORIGIN_PORT 443)
else()
  set(ORVANE_DEMO_ORIGIN_PORT 80)
endif()
orvane_check_port("${ORVANE_DEMO_ORIGIN_PORT}" ORVANE_DEMO_ORIGIN)
orvane_check_port("${ORVANE_DEMO_STREAM_PORT}" ORVANE_DEMO_STREAM_PORT)

# The signed newer demo build the demo station can offer, or null when the build makes none.
if(ORVANE_DEMO_NEXT)
  set(ORVANE_DEMO_UPDATE_JSON "{\"version\":\"${ORVANE_DEMO_NEXT}\",\"program\":\"${ORVANE_DEMO_NEXT_PROGRAM}\",\"signature\":\"${ORVANE_DEMO_NEXT_SIGNATURE}\"}")
else()
  set(ORVANE_DEMO_UPDATE_JSON "null")
endif()

configure_file(${CMAKE_SOURCE_DIR}/config/endpoints.json.in ${CMAKE_BINARY_DIR}/endpoints.json @ONLY)
