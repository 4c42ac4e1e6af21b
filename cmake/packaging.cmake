# What `cpack` makes from a build: on Linux two Debian packages, one per
# install component (`cli`: the command line alone; `window`: the window with
# its desktop entry, icons and metainfo); in the mingw-w64 build a portable
# zip with every program in one folder. scripts/package builds and checks
# them. Included after every install() rule, as CPack reads the components.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ${KORVANE_DEVELOPERS})
set(CPACK_PACKAGE_CONTACT ${KORVANE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # One top-level folder, named like the zip, holding every component.
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/sorted-zip.cmake)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TARGET korvane-converter)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # NAME_VERSION-REVISION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KORVANE_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Library dependencies as dpkg-shlibdeps finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME ${PROJECT_NAME}-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION
"convert Korvane beta-version data files on the command line
korvane-converter-cli converts data files of the Korvane application from
the format written by its beta version into the format of its release
version, one file or many at a time, for scripts and batch jobs. The records
are copied unchanged and in order; only the front of the file changes.

The input is checked before anything is written, and an existing output file
is replaced only once the new one is complete, so a failed conversion loses
no data.

This package holds the command-line program alone; the window program is in
the korvane-converter package.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ${PROJECT_NAME})
# Beyond its libraries, the window needs Qt's display plugins to appear at
# all (X11's, and Wayland's so that it runs natively in a Wayland session),
# and the Japanese font and Qt's Japanese texts to look as it must.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-wayland, fonts-ipafont-gothic, qt6-translations-l10n")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
"convert Korvane beta-version data files in a small window
A small window with a Japanese interface that converts a data file of the
Korvane application from the format written by its beta version into the
format of its release version: pick the file, name the output and press the
convert button; a message box reports the outcome.

The input is checked before anything is written, and an existing output file
is replaced only once the new one is complete, so a failed conversion loses
no data.

The command-line converter, for scripts and batch jobs, is in the
korvane-converter-cli package.")

include(CPack)
