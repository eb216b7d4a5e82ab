# Install rules and CPack: a .deb on Linux (the macOS bundle and disk image are set up in
# MacBundle.cmake, included before this file).

include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME ${PLUGWELL_BUNDLE_NAME})
set(CPACK_PACKAGE_VENDOR "Plugwell")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
# Lines kept short for the Debian control file, which shows them as they stand.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Plugwell installs and manages CEP extensions, the HTML panels that run inside"
  "Photoshop, Illustrator, InDesign and the other Adobe host applications. It"
  "lists the hosts and extensions of a Mac (or of a folder laid out like one),"
  "installs ZXP packages and removes extensions, from a desktop app or from the"
  "command line with plugwell-cli.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://plugwell.app")
set(CPACK_PACKAGE_CONTACT "Plugwell maintainers <maintainers@plugwell.app>")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# CPack writes these values into its configuration files as they stand (regular expressions and
# the description's line breaks included).
set(CPACK_VERBATIM_VARIABLES ON)
# A source package holds the tree as committed, not the builds made inside it.
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" source_pattern "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "^${source_pattern}/(\\.git|build[^/]*|out|\\.cache|bench/work|fuzz/corpus-run)/")

if(NOT APPLE)
  # The programs live together in one private folder, because each finds the runner stand-in
  # beside its own (resolved) executable; the commands users type are links to them.
  set(PLUGWELL_INSTALL_PROGRAMDIR "lib/plugwell" CACHE STRING
      "Folder, relative to the prefix, that holds plugwell, plugwell-cli and plugwell-osascript")
  file(RELATIVE_PATH programs_from_bindir /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${PLUGWELL_INSTALL_PROGRAMDIR})

  foreach(program IN ITEMS plugwell plugwell-cli plugwell-osascript)
    if(NOT TARGET ${program})
      continue()
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION ${PLUGWELL_INSTALL_PROGRAMDIR})
    if(NOT program STREQUAL "plugwell-osascript")
      set(link ${PROJECT_BINARY_DIR}/packaging/bin/${program})
      file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging/bin)
      file(CREATE_LINK ${programs_from_bindir}/${program} ${link} SYMBOLIC)
      install(FILES ${link} DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()

  # The signature module: the programs load it from their own folder when there is a signature to
  # verify or make, or a digest to take.
  install(TARGETS plugwell_signature_module LIBRARY DESTINATION ${PLUGWELL_INSTALL_PROGRAMDIR})

  # Manual pages are installed compressed; -n keeps the archive free of a name and a date.
  if(TARGET plugwell-cli)
    find_program(PLUGWELL_GZIP gzip REQUIRED)
    set(manpage ${PROJECT_BINARY_DIR}/packaging/plugwell-cli.1.gz)
    add_custom_command(OUTPUT ${manpage}
      COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${PLUGWELL_GZIP}
              ${PROJECT_SOURCE_DIR}/packaging/plugwell-cli.1 ${manpage}
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/plugwell-cli.1
      COMMENT "Compressing the plugwell-cli manual page"
      VERBATIM)
    add_custom_target(plugwell_manpage ALL DEPENDS ${manpage})
    install(FILES ${manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    # Shell completions where each shell looks for those of packaged commands.
    set(completions ${PROJECT_SOURCE_DIR}/packaging/completions)
    install(FILES ${completions}/plugwell-cli.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME plugwell-cli)
    install(FILES ${completions}/_plugwell-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
    install(FILES ${completions}/plugwell-cli.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  endif()

  if(TARGET plugwell)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/plugwell.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/plugwell.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

    # The app's icon, and the same artwork for its document type under the name that
    # shared-mime-info derives from the MIME type.
    string(REPLACE "/" "-" mime_icon ${PLUGWELL_ZXP_MIME_TYPE})
    set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    if(EXISTS ${PLUGWELL_ICON_SVG})
      install(FILES ${PLUGWELL_ICON_SVG} DESTINATION ${icons}/scalable/apps RENAME plugwell.svg)
      install(FILES ${PLUGWELL_ICON_SVG} DESTINATION ${icons}/scalable/mimetypes RENAME ${mime_icon}.svg)
    endif()
    if(PLUGWELL_CAN_RENDER_ICONS)
      set(pngs)
      foreach(size IN ITEMS 16 24 32 48 64 128 256 512)
        set(png ${PROJECT_BINARY_DIR}/packaging/icons/${size}/plugwell.png)
        plugwell_render_icon(${PLUGWELL_ICON_SVG} ${size} ${png})
        list(APPEND pngs ${png})
        install(FILES ${png} DESTINATION ${icons}/${size}x${size}/apps)
        install(FILES ${png} DESTINATION ${icons}/${size}x${size}/mimetypes RENAME ${mime_icon}.png)
      endforeach()
      add_custom_target(plugwell_icons ALL DEPENDS ${pngs})
    endif()
  endif()

  # Debian wants the licence as share/doc/<package>/copyright, in its machine-readable form.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plugwell)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME plugwell)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CPACK_PACKAGE_HOMEPAGE_URL})
  # Library dependencies come from dpkg-shlibdeps; pkexec is what the runner stand-in elevates with
  # (bookworm's policykit-1 is the transitional package that pulls it in).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec | policykit-1")
endif()

include(CPack)
