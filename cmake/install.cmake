# Installing and packaging, in two parts: the component `cli` (the
# command-line tool, no Qt) and the component `window` (the window program,
# its side files and its desktop integration). cpack -G DEB makes one
# Debian package of each, so that a server can have the tool without Qt.
#
# The window program keeps its side files beside it, so its whole folder
# goes to lib/quillet-note-gleaner/ and the command on the PATH is a
# symbolic link into it: the program asks the system for the real path of
# its executable, which follows the link back to that folder. The
# command-line tool needs no side files and goes straight to bin/.
#
# Installing (and cpack) does not build the whole tree first: the packages
# need the two programs and what packaging/ makes, not the tests and
# benchmarks, so build those targets before (scripts/package does).
include(GNUInstallDirs)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(QNG_APP_ID com.brackwell_software.QuilletNoteGleanerKit)
set(QNG_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/quillet-note-gleaner)
set(QNG_CLI_PACKAGE note-gleaner-cli)
set(QNG_WINDOW_PACKAGE quillet-note-gleaner)
# The Debian revision of the packages; packaging/changelog starts with the
# entry of this version.
set(QNG_DEBIAN_RELEASE 1)
set(QNG_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${QNG_PACKAGING_DIR})

# Manual pages and the changelog are installed compressed, as the Debian
# policy wants them, without a name or time in the gzip header so that
# two builds give the same bytes.
find_program(QNG_GZIP gzip REQUIRED)
set(QNG_COMPRESSED_FILES)
function(qng_gzip source output)
  get_filename_component(name ${output} NAME_WLE)
  set(plain ${QNG_PACKAGING_DIR}/gz/${name})
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${QNG_PACKAGING_DIR}/gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
                     COMMAND ${QNG_GZIP} -9 -n -f ${plain}
                     COMMAND ${CMAKE_COMMAND} -E rename ${plain}.gz ${output}
                     DEPENDS ${source} VERBATIM)
  set(QNG_COMPRESSED_FILES ${QNG_COMPRESSED_FILES} ${output} PARENT_SCOPE)
endfunction()
qng_gzip(${CMAKE_SOURCE_DIR}/docs/man/note-gleaner-cli.1 ${QNG_PACKAGING_DIR}/note-gleaner-cli.1.gz)
qng_gzip(${CMAKE_SOURCE_DIR}/docs/man/note-gleaner.1 ${QNG_PACKAGING_DIR}/note-gleaner.1.gz)
qng_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${QNG_PACKAGING_DIR}/changelog.Debian.gz)
add_custom_target(qng_compressed_docs ALL DEPENDS ${QNG_COMPRESSED_FILES})

# The changelog's newest entry must be the version being packaged.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog QNG_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT QNG_CHANGELOG_HEAD MATCHES "^${QNG_WINDOW_PACKAGE} \\(${PROJECT_VERSION}-${QNG_DEBIAN_RELEASE}\\) ")
  message(FATAL_ERROR "packaging/changelog: the first entry is not version "
                      "${PROJECT_VERSION}-${QNG_DEBIAN_RELEASE} of ${QNG_WINDOW_PACKAGE}: ${QNG_CHANGELOG_HEAD}")
endif()

# Each package carries the copyright file and the changelog in its own
# documentation folder, and its lintian overrides (each with its reason).
function(qng_install_package_docs component package)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${QNG_PACKAGING_DIR}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian/${package}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
endfunction()

install(TARGETS note-gleaner-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(FILES ${QNG_PACKAGING_DIR}/note-gleaner-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/note-gleaner-cli
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT cli)
qng_install_package_docs(cli ${QNG_CLI_PACKAGE})

if(NOT QNG_READER_ONLY)
  install(TARGETS note-gleaner RUNTIME DESTINATION ${QNG_PROGRAM_DIR} COMPONENT window)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/HAND-M.CUR ${CMAKE_SOURCE_DIR}/resources/drag.ico
          DESTINATION ${QNG_PROGRAM_DIR} COMPONENT window)
  # Only the workbooks: the sample list takes every file of that folder.
  file(GLOB QNG_INSTALLED_SAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Samples/*.xls* ${CMAKE_SOURCE_DIR}/Samples/*.ods)
  install(FILES ${QNG_INSTALLED_SAMPLES} DESTINATION ${QNG_PROGRAM_DIR}/Samples COMPONENT window)
  # The skin is optional; it ships only when the project has one.
  if(EXISTS ${CMAKE_SOURCE_DIR}/resources/x/o.cjs)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/x/o.cjs DESTINATION ${QNG_PROGRAM_DIR}/x COMPONENT window)
  endif()

  # A relative link, made in the build folder and installed as a link, so it
  # stays right under any prefix, DESTDIR or package staging folder.
  file(RELATIVE_PATH QNG_PROGRAM_LINK ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_FULL_LIBDIR}/quillet-note-gleaner/note-gleaner)
  file(CREATE_LINK ${QNG_PROGRAM_LINK} ${QNG_PACKAGING_DIR}/note-gleaner SYMBOLIC)
  install(FILES ${QNG_PACKAGING_DIR}/note-gleaner DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)
  install(FILES ${QNG_PACKAGING_DIR}/note-gleaner.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
  qng_install_package_docs(window ${QNG_WINDOW_PACKAGE})

  # Desktop integration: the menu entry, its icon in the theme's sizes and
  # the software-centre description.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/${QNG_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT window)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/${QNG_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT window)

  # The icon is drawn for each size of the icon theme: three drawings on a
  # 16, 24 and 32 unit grid (packaging/icon/), each rendered at whole
  # multiples of its grid so that every line stays sharp, by qng-icon-sizes
  # at build time; the 32 unit drawing also goes to the theme's scalable
  # folder for every other size.
  find_package(Qt6 REQUIRED COMPONENTS Svg)
  set(QNG_ICON_SOURCE_DIR ${CMAKE_SOURCE_DIR}/packaging/icon)
  set(QNG_ICON_DIR ${QNG_PACKAGING_DIR}/icons)
  add_executable(qng-icon-sizes ${CMAKE_SOURCE_DIR}/packaging/icon_sizes.cpp)
  target_link_libraries(qng-icon-sizes PRIVATE Qt6::Gui Qt6::Svg)
  set_target_properties(qng-icon-sizes PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QNG_PACKAGING_DIR})
  set(QNG_ICON_FILES)
  foreach(drawing "note-gleaner-16.svg:16" "note-gleaner-24.svg:24;48" "note-gleaner.svg:32;64;128;256")
    string(REPLACE ":" ";" drawing "${drawing}")
    list(POP_FRONT drawing source)
    set(outputs)
    foreach(size ${drawing})
      list(APPEND outputs ${QNG_ICON_DIR}/${size}.png)
      install(FILES ${QNG_ICON_DIR}/${size}.png
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
              RENAME ${QNG_APP_ID}.png COMPONENT window)
    endforeach()
    add_custom_command(OUTPUT ${outputs}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${QNG_ICON_DIR}
                       COMMAND qng-icon-sizes ${QNG_ICON_SOURCE_DIR}/${source} ${QNG_ICON_DIR} ${drawing}
                       DEPENDS qng-icon-sizes ${QNG_ICON_SOURCE_DIR}/${source} VERBATIM)
    list(APPEND QNG_ICON_FILES ${outputs})
  endforeach()
  add_custom_target(qng_icons ALL DEPENDS ${QNG_ICON_FILES})
  install(FILES ${QNG_ICON_SOURCE_DIR}/note-gleaner.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
          RENAME ${QNG_APP_ID}.svg COMPONENT window)
endif()

# The Debian packages: cpack -G DEB in the build folder. dpkg-shlibdeps
# finds the libraries each program links; what the window loads at run time
# without linking it is named here: the X11 platform plugin of Qt and the
# font the window is laid out for.
set(CPACK_PACKAGE_NAME ${QNG_WINDOW_PACKAGE})
set(CPACK_PACKAGE_VENDOR Brackwell)
set(CPACK_PACKAGE_CONTACT "Brackwell <support@brackwell-software.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.brackwell-software.com/)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QNG_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME ${QNG_CLI_PACKAGE})
# libgsf is loaded when needed, not linked: the packaging tools cannot see
# it, so each package with the reader names it.
if(QNG_GSF_PACKAGE)
  set(QNG_LOADED_DEPENDS "${QNG_GSF_PACKAGE}")
  set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "${QNG_LOADED_DEPENDS}")
else()
  message(WARNING "no Debian package found for ${QNG_GSF_LIBRARY_FILE}: the packages will not depend on it")
  set(QNG_LOADED_DEPENDS "")
endif()
set(CPACK_DEBIAN_CLI_PACKAGE_SOURCE ${QNG_WINDOW_PACKAGE})
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
       "list the cell comments of spreadsheet workbooks from the command line\n"
       "note-gleaner-cli pulls the cell comments (notes) out of xlsx, xlsm, xlsb,\n"
       "xls, ods and XML 2003 workbooks, or every workbook under a folder, and\n"
       "writes them with their sheet and cell as aligned text, TSV, CSV or JSON\n"
       "lines. It reads the workbooks itself and needs neither a spreadsheet\n"
       "application nor a graphical toolkit.")
set(CPACK_COMPONENTS_ALL cli)

# The Python module, for the system's Python 3 (Debian's dist-packages),
# when it is built: the extension, the package's Python files and stubs.
if(QNG_PYTHON_MODULE_BUILT)
  set(QNG_PYTHON_PACKAGE python3-quillet-notes)
  set(QNG_PYTHON_INSTALL_DIR lib/python3/dist-packages/quillet_notes)
  install(TARGETS quillet_notes_reader LIBRARY DESTINATION ${QNG_PYTHON_INSTALL_DIR} COMPONENT python)
  install(FILES ${CMAKE_SOURCE_DIR}/python/quillet_notes/__init__.py ${CMAKE_SOURCE_DIR}/python/quillet_notes/dask.py
                ${CMAKE_SOURCE_DIR}/python/quillet_notes/_reader.pyi ${CMAKE_SOURCE_DIR}/python/quillet_notes/py.typed
          DESTINATION ${QNG_PYTHON_INSTALL_DIR} COMPONENT python)
  qng_install_package_docs(python ${QNG_PYTHON_PACKAGE})
endif()

if(NOT QNG_READER_ONLY)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ${QNG_WINDOW_PACKAGE})
  set(CPACK_COMPONENT_WINDOW_DEPENDS cli)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
  if(QNG_LOADED_DEPENDS)
    string(APPEND CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS ", ${QNG_LOADED_DEPENDS}")
  endif()
  string(CONCAT CPACK_DEBIAN_WINDOW_DESCRIPTION
         "list the cell comments of spreadsheet workbooks in a window\n"
         "Quillet Note Gleaner Kit pulls the cell comments (notes) out of xlsx,\n"
         "xlsm, xlsb, xls, ods and XML 2003 workbooks and lists them with their\n"
         "sheet and cell. Workbooks are picked, collected from a folder or dropped\n"
         "onto the list; the results go to the clipboard, to an aligned text file\n"
         "or into a new workbook.")
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
if(QNG_PYTHON_MODULE_BUILT)
  # The extension is built for one Python version: the package says which.
  math(EXPR QNG_PYTHON_NEXT_MINOR "${QNG_PYTHON_VERSION_MINOR} + 1")
  set(QNG_PYTHON_RANGE "${QNG_PYTHON_VERSION_MAJOR}.${QNG_PYTHON_VERSION_MINOR}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${QNG_PYTHON_PACKAGE})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SOURCE ${QNG_WINDOW_PACKAGE})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${QNG_PYTHON_RANGE}), python3 (<< ${QNG_PYTHON_VERSION_MAJOR}.${QNG_PYTHON_NEXT_MINOR})")
  if(QNG_LOADED_DEPENDS)
    string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", ${QNG_LOADED_DEPENDS}")
  endif()
  # quillet_notes.dask needs Dask and pandas; a cluster needs distributed.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-pandas, python3-distributed")
  string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
         "read the cell comments of spreadsheet workbooks from Python\n"
         "quillet_notes reads the cell comments (notes) of xlsx, xlsm, xlsb, xls,\n"
         "ods and XML 2003 workbooks with the reader of note-gleaner-cli and gives\n"
         "them with their sheet and cell; threads read in parallel. Its module\n"
         "quillet_notes.dask reads many workbooks as a Dask DataFrame, on one\n"
         "machine or on a cluster.")
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
include(CPack)
