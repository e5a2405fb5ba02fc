# Client code for Wayland protocols, generated from their XML by wayland-scanner at
# build time. The wlroots protocols are not in Debian's wayland-protocols; their XML
# comes from Debian's wlroots source package (scripts/install-deps).
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)

set(PENWRIGHT_WLROOTS_PROTOCOL_DIR "$ENV{HOME}/.cache/penwright/wlroots-protocol"
    CACHE PATH "The protocol folder of the wlroots sources (scripts/install-deps)")
if(DEFINED ENV{PENWRIGHT_DEPS_DIR})
  set(PENWRIGHT_WLROOTS_PROTOCOL_DIR "$ENV{PENWRIGHT_DEPS_DIR}/wlroots-protocol" CACHE PATH "" FORCE)
endif()
if(NOT EXISTS "${PENWRIGHT_WLROOTS_PROTOCOL_DIR}/virtual-keyboard-unstable-v1.xml")
  message(FATAL_ERROR "wlroots protocols not found in ${PENWRIGHT_WLROOTS_PROTOCOL_DIR}; run scripts/install-deps")
endif()

# A static library `target` with the client header and code of each protocol XML
# file; the headers are included as "<name>-client-protocol.h".
function(penwright_wayland_protocols target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(sources)
  foreach(xml IN LISTS ARGN)
    get_filename_component(name ${xml} NAME_WE)
    add_custom_command(
      OUTPUT ${dir}/${name}-client-protocol.h ${dir}/${name}-protocol.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${dir}/${name}-client-protocol.h
      COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${dir}/${name}-protocol.c
      DEPENDS ${xml}
      VERBATIM)
    list(APPEND sources ${dir}/${name}-client-protocol.h ${dir}/${name}-protocol.c)
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} SYSTEM PUBLIC ${dir})
  target_link_libraries(${target} PUBLIC PkgConfig::WAYLAND_CLIENT)
  target_compile_options(${target} PRIVATE -w)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# What the tests' recording window needs: the XDG shell, and xkbcommon to read keys
# through the keymap the desktop sends.
if(PENWRIGHT_BUILD_TESTS)
  pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
endif()
