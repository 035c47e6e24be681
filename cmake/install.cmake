# Installing and packaging. The window program keeps its side files beside
# it, so the whole program folder goes to lib/quillet-note-gleaner/ and the
# command on the PATH is a symbolic link into it: the program asks the system
# for the real path of its executable, which follows the link back to that
# folder. The command-line tool needs no side files and goes straight to bin/.
#
# Installing (and cpack) does not build the whole tree first: the package
# needs the two programs and the icons, not the tests and benchmarks, so
# build those targets before (scripts/package does).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(QNG_APP_ID com.brackwell_software.QuilletNoteGleanerKit)
set(QNG_PROGRAM_DIR lib/quillet-note-gleaner)

install(TARGETS note-gleaner-cli RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/note-gleaner-cli.1 DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/note-gleaner-cli
        DESTINATION share/bash-completion/completions)

if(NOT QNG_READER_ONLY)
  install(TARGETS note-gleaner RUNTIME DESTINATION ${QNG_PROGRAM_DIR})
  install(FILES ${CMAKE_SOURCE_DIR}/resources/HAND-M.CUR ${CMAKE_SOURCE_DIR}/resources/drag.ico
          DESTINATION ${QNG_PROGRAM_DIR})
  # Only the workbooks: the sample list takes every file of that folder.
  file(GLOB QNG_INSTALLED_SAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Samples/*.xls* ${CMAKE_SOURCE_DIR}/Samples/*.ods)
  install(FILES ${QNG_INSTALLED_SAMPLES} DESTINATION ${QNG_PROGRAM_DIR}/Samples)
  # The skin is optional; it ships only when the project has one.
  if(EXISTS ${CMAKE_SOURCE_DIR}/resources/x/o.cjs)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/x/o.cjs DESTINATION ${QNG_PROGRAM_DIR}/x)
  endif()

  # A relative link, made in the build folder and installed as a link, so it
  # stays right under any prefix, DESTDIR or package staging folder.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  file(CREATE_LINK ../${QNG_PROGRAM_DIR}/note-gleaner ${CMAKE_BINARY_DIR}/packaging/note-gleaner SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/note-gleaner DESTINATION bin)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/man/note-gleaner.1 DESTINATION share/man/man1)

  # Desktop integration: the menu entry, its icon in the theme's sizes and
  # the software-centre description.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/${QNG_APP_ID}.desktop DESTINATION share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/${QNG_APP_ID}.metainfo.xml DESTINATION share/metainfo)

  set(QNG_ICON_SIZES 16 24 32 48 64 128 256)
  set(QNG_ICON_DIR ${CMAKE_BINARY_DIR}/packaging/icons)
  add_executable(qng-icon-sizes ${CMAKE_SOURCE_DIR}/packaging/icon_sizes.cpp)
  target_link_libraries(qng-icon-sizes PRIVATE Qt6::Gui)
  set_target_properties(qng-icon-sizes PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  set(QNG_ICON_FILES)
  foreach(size ${QNG_ICON_SIZES})
    list(APPEND QNG_ICON_FILES ${QNG_ICON_DIR}/${size}.png)
  endforeach()
  add_custom_command(OUTPUT ${QNG_ICON_FILES}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${QNG_ICON_DIR}
                     COMMAND qng-icon-sizes ${CMAKE_SOURCE_DIR}/resources/note-gleaner.png ${QNG_ICON_DIR} ${QNG_ICON_SIZES}
                     DEPENDS qng-icon-sizes ${CMAKE_SOURCE_DIR}/resources/note-gleaner.png VERBATIM)
  add_custom_target(qng_icons ALL DEPENDS ${QNG_ICON_FILES})
  foreach(size ${QNG_ICON_SIZES})
    install(FILES ${QNG_ICON_DIR}/${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME ${QNG_APP_ID}.png)
  endforeach()
endif()

# The Debian package: cpack -G DEB in the build folder. dpkg-shlibdeps finds
# the libraries the programs link; what is loaded at run time without being
# linked is named here: the X11 platform plugin of Qt and the font the window
# is laid out for.
set(CPACK_PACKAGE_NAME quillet-note-gleaner)
set(CPACK_PACKAGE_VENDOR Brackwell)
set(CPACK_PACKAGE_CONTACT "Brackwell <support@brackwell-software.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "List the cell comments of spreadsheet workbooks")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Quillet Note Gleaner Kit pulls the cell comments (notes) out of xlsx,\n"
       "xlsm, xlsb, xls, ods and XML 2003 workbooks and lists them with their\n"
       "sheet and cell. The results go to the clipboard, to an aligned text file\n"
       "or into a new workbook. note-gleaner-cli does the same extraction for\n"
       "scripts.")
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.brackwell-software.com/)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(NOT QNG_READER_ONLY)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
endif()
include(CPack)
