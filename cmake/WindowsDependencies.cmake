# Libraries of the Windows build, under the same target names as on Linux.
#
# Cross-compiled here (scripts/windows-check), they come from PENWRIGHT_WIN_DEPS:
# GLFW, GoogleTest and SQLite (a static libsqlite3.a with its sqlite3.h) built for
# Windows, and in its headers/ folder links to Debian's header-only nlohmann/json,
# spdlog, fmt and stb. On Windows itself vcpkg provides them all (vcpkg.json),
# Dear ImGui included.
set(PENWRIGHT_WIN_DEPS "" CACHE PATH "Prefix of the cross-built Windows libraries (scripts/windows-check)")

find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED)
find_package(glfw3 3.3 CONFIG REQUIRED)

add_library(PkgConfig::GLFW3 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::GLFW3 INTERFACE glfw)

# stb_image is a header; Debian's Linux package compiles it into libstb, here the
# build does, once.
set(stb_image_c "${CMAKE_BINARY_DIR}/stb_image.c")
if(NOT EXISTS "${stb_image_c}")
  file(WRITE "${stb_image_c}" "#define STB_IMAGE_IMPLEMENTATION\n#include <stb_image.h>\n")
endif()
add_library(penwright_stb_image STATIC "${stb_image_c}")
target_compile_options(penwright_stb_image PRIVATE $<$<NOT:$<C_COMPILER_ID:MSVC>>:-w>)
add_library(PkgConfig::STB INTERFACE IMPORTED)
target_link_libraries(PkgConfig::STB INTERFACE penwright_stb_image)

if(PENWRIGHT_WIN_DEPS)
  set(headers "${PENWRIGHT_WIN_DEPS}/headers")
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${headers})
  # Debian's spdlog is set up (tweakme.h) for an external fmt; both are used
  # header-only here.
  add_library(spdlog::spdlog INTERFACE IMPORTED)
  target_include_directories(spdlog::spdlog SYSTEM INTERFACE ${headers})
  target_compile_definitions(spdlog::spdlog INTERFACE FMT_HEADER_ONLY)
  target_include_directories(penwright_stb_image SYSTEM PUBLIC ${headers}/stb)
  # CMake's FindSQLite3 finds the prefix's include/sqlite3.h and lib/libsqlite3.a
  # (the toolchain file searches the prefix) and names them SQLite::SQLite3.
  find_package(SQLite3 REQUIRED)
else()
  find_package(nlohmann_json 3 CONFIG REQUIRED)
  find_package(spdlog CONFIG REQUIRED)
  find_path(PENWRIGHT_STB_DIR stb_image.h REQUIRED)
  target_include_directories(penwright_stb_image SYSTEM PUBLIC ${PENWRIGHT_STB_DIR})
  find_package(imgui CONFIG REQUIRED)
  add_library(imgui INTERFACE)
  target_link_libraries(imgui INTERFACE imgui::imgui)
  add_library(imgui_backends INTERFACE)
  target_link_libraries(imgui_backends INTERFACE imgui::imgui PkgConfig::GLFW3 OpenGL::GL)
  find_package(unofficial-sqlite3 CONFIG REQUIRED)
  add_library(SQLite::SQLite3 INTERFACE IMPORTED)
  target_link_libraries(SQLite::SQLite3 INTERFACE unofficial::sqlite3::sqlite3)
endif()

if(PENWRIGHT_BUILD_TESTS)
  find_package(GTest CONFIG REQUIRED)
  include(GoogleTest)
  # Test programs are listed when ctest runs, inside the Wine session that
  # scripts/windows-check prepares, not while building; Wine may take a while
  # to start one.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  function(gtest_discover_tests target)
    _gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${ARGN})
  endfunction()
endif()

# The application manifest: per-monitor DPI awareness. MSVC's linker embeds a
# listed .manifest itself; with MinGW it goes in as resource 1 of type 24.
function(penwright_windows_manifest target)
  set(manifest "${PROJECT_SOURCE_DIR}/src/penwright.manifest")
  if(MSVC)
    target_sources(${target} PRIVATE ${manifest})
  else()
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.rc")
    file(WRITE ${rc} "1 24 \"${manifest}\"\n")
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${manifest})
    target_sources(${target} PRIVATE ${rc})
  endif()
endfunction()

# The program itself: no console window, and the icon that Explorer and the
# taskbar show, made from the PNG at build time where ImageMagick is at hand.
function(penwright_windows_program target icon_png)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  if(MSVC)
    target_link_options(${target} PRIVATE /ENTRY:mainCRTStartup)
  endif()
  # Version and publisher in the file properties.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/penwright_version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  find_program(PENWRIGHT_CONVERT convert)
  if(NOT PENWRIGHT_CONVERT)
    return()
  endif()
  set(ico "${CMAKE_CURRENT_BINARY_DIR}/${target}.ico")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_icon.rc")
  add_custom_command(OUTPUT ${ico}
    COMMAND ${PENWRIGHT_CONVERT} ${icon_png} -define icon:auto-resize=256,64,48,32,16 ${ico}
    DEPENDS ${icon_png})
  file(WRITE ${rc} "1 ICON \"${ico}\"\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
  target_sources(${target} PRIVATE ${rc})
endfunction()
