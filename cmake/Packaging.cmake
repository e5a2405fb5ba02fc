# What the release packages carry (scripts/package builds them into dist/).
#
# Linux: `make install` lays out the program, its desktop entry, its icons in the
# hicolor theme, its AppStream metadata and its documents; CPack turns that into a
# .deb whose dependencies dpkg-shlibdeps finds. Windows: the version and publisher
# are written into package.env for the installer's build (packaging/windows).
set(PENWRIGHT_APP_ID "org.penwright.Penwright")
set(PENWRIGHT_RELEASE_DATE "2026-12-15")
set(PENWRIGHT_SUMMARY "Writes a text as you and types it into any window")

set(packaging_out "${CMAKE_BINARY_DIR}/packaging")

if(WIN32)
  # For the installer and the winget manifest (packaging/windows/winget-manifest).
  set(PENWRIGHT_WINGET_ID "Penwright.Penwright" CACHE STRING "The package's identifier in winget")
  set(PENWRIGHT_DOWNLOAD_URL "https://penwright.invalid/releases/@VERSION@/" CACHE STRING
    "The release page's folder of files; @VERSION@ stands for the version")
  file(WRITE "${packaging_out}/package.env"
    "VERSION='${PROJECT_VERSION}'\nPUBLISHER='${PENWRIGHT_PUBLISHER}'\nWINGET_ID='${PENWRIGHT_WINGET_ID}'\n"
    "DOWNLOAD_URL='${PENWRIGHT_DOWNLOAD_URL}'\nWEB_PAGE='${PENWRIGHT_WEB_PAGE}'\nSUMMARY='${PENWRIGHT_SUMMARY}'\n"
    "LICENSE='Proprietary'\n")
  return()
endif()

include(GNUInstallDirs)
# Installing (and CPack) builds only what is installed; scripts/package builds
# those targets itself, so a package made from a build folder never builds its
# tests and tools first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS penwright RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(desktop_file "${packaging_out}/${PENWRIGHT_APP_ID}.desktop")
set(metainfo_file "${packaging_out}/${PENWRIGHT_APP_ID}.metainfo.xml")
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/penwright.desktop.in ${desktop_file} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/penwright.metainfo.xml.in ${metainfo_file} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in ${packaging_out}/changelog @ONLY)
install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The theme's icons, scaled from the one picture at build time.
find_program(PENWRIGHT_CONVERT convert REQUIRED)
set(icon_png ${PROJECT_SOURCE_DIR}/assets/penwright_icon.png)
set(package_files)
foreach(size 48 128 256)
  set(icon "${packaging_out}/icons/${size}x${size}/penwright.png")
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}
    COMMAND ${PENWRIGHT_CONVERT} ${icon_png} -resize ${size}x${size} -strip ${icon}
    DEPENDS ${icon_png})
  list(APPEND package_files ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian wants the change log compressed without a time stamp.
set(changelog_gz "${packaging_out}/changelog.gz")
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${packaging_out}/changelog > ${changelog_gz}
  DEPENDS ${packaging_out}/changelog)
list(APPEND package_files ${changelog_gz})
add_custom_target(penwright_package_files ALL DEPENDS ${package_files})
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/penwright)
install(FILES ${changelog_gz} ${PROJECT_SOURCE_DIR}/packaging/linux/copyright DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME penwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${PENWRIGHT_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "${PENWRIGHT_PUBLISHER} <${PENWRIGHT_CONTACT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PENWRIGHT_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION
  "Penwright keeps a short profile of you, asks the Claude Messages API to write\n\
the text of a task as you would, and types the answer key by key into the\n\
window that has the keyboard focus, at your typing speed. It needs a Messages\n\
API key, and an X11 session or a Wayland desktop that offers a virtual\n\
keyboard (wlroots desktops such as sway); elsewhere on Wayland it types into\n\
X11 programs only.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PENWRIGHT_WEB_PAGE}")
# dpkg-shlibdeps finds the libraries, libsecret-1-0 for the keyring among them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The screens draw with DejaVu Sans, which is read from its file at start.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
