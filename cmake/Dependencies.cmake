# Installed libraries (scripts/install-deps puts them there).
if(WIN32)
  include(WindowsDependencies)
else()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
# Debian's spdlog and fmt are used header-only, as in the Windows build, so the
# program needs neither at run time: their library names change with each Debian
# release (libfmt9 and libspdlog1.10 in 12, libfmt10 and libspdlog1.15 in 13),
# and one .deb installs on both.
find_path(PENWRIGHT_SPDLOG_DIR spdlog/spdlog.h REQUIRED)
find_path(PENWRIGHT_FMT_DIR fmt/format.h REQUIRED)
add_library(spdlog::spdlog INTERFACE IMPORTED)
target_include_directories(spdlog::spdlog SYSTEM INTERFACE ${PENWRIGHT_SPDLOG_DIR} ${PENWRIGHT_FMT_DIR})
target_compile_definitions(spdlog::spdlog INTERFACE FMT_HEADER_ONLY)
find_package(CURL REQUIRED)
# The history of runs and the saved instructions.
find_package(SQLite3 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(X11 REQUIRED)
find_package(Fontconfig REQUIRED)
pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
include(WaylandProtocols)
# The Secret Service, where API keys are kept.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
endif()

# Dear ImGui is compiled here from Debian's source package, with 32-bit characters
# so text outside the Basic Multilingual Plane (emoji) survives editing.
if(NOT TARGET imgui)  # vcpkg's on Windows
set(PENWRIGHT_IMGUI_DIR "$ENV{HOME}/.cache/penwright/imgui" CACHE PATH "Dear ImGui sources (scripts/install-deps)")
if(DEFINED ENV{PENWRIGHT_DEPS_DIR})
  set(PENWRIGHT_IMGUI_DIR "$ENV{PENWRIGHT_DEPS_DIR}/imgui" CACHE PATH "" FORCE)
endif()
if(NOT EXISTS "${PENWRIGHT_IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui sources not found in ${PENWRIGHT_IMGUI_DIR}; run scripts/install-deps")
endif()
add_compile_options(-ffile-prefix-map=${PENWRIGHT_IMGUI_DIR}/=imgui/)

add_library(imgui STATIC
  ${PENWRIGHT_IMGUI_DIR}/imgui.cpp
  ${PENWRIGHT_IMGUI_DIR}/imgui_draw.cpp
  ${PENWRIGHT_IMGUI_DIR}/imgui_tables.cpp
  ${PENWRIGHT_IMGUI_DIR}/imgui_widgets.cpp
  ${PENWRIGHT_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${PENWRIGHT_IMGUI_DIR} ${PENWRIGHT_IMGUI_DIR}/misc/cpp)
target_compile_definitions(imgui PUBLIC IMGUI_USE_WCHAR32 IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
target_compile_options(imgui PRIVATE -w)

add_library(imgui_backends STATIC
  ${PENWRIGHT_IMGUI_DIR}/backends/imgui_impl_glfw.cpp
  ${PENWRIGHT_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui_backends SYSTEM PUBLIC ${PENWRIGHT_IMGUI_DIR}/backends)
target_link_libraries(imgui_backends PUBLIC imgui PkgConfig::GLFW3 OpenGL::GL ${CMAKE_DL_LIBS})
target_compile_options(imgui_backends PRIVATE -w)
if(NOT WIN32)
  target_compile_definitions(imgui_backends PRIVATE IMGUI_IMPL_OPENGL_LOADER_CUSTOM)
  target_compile_options(imgui_backends PRIVATE -include ${CMAKE_CURRENT_LIST_DIR}/gl_prototypes.h)
endif()
endif()

if(PENWRIGHT_BUILD_TESTS AND NOT WIN32)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
