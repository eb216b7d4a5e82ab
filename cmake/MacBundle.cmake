# The app's identity and its ZXP document type, said once: the app's DocumentTypes module, the
# Info.plist and the tests all take these, so the registered type cannot drift from the one the app
# accepts. The Info.plist is generated on every platform (its test runs everywhere); the bundle, its
# icon and the disk image are made only on a Mac.

# The identifier becomes the bundle id and the prefix of the type identifier: only the characters
# macOS allows there, which also keeps the generated XML and the C string literals well-formed.
if(NOT PLUGWELL_BUNDLE_ID MATCHES "^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
  message(FATAL_ERROR "PLUGWELL_BUNDLE_ID '${PLUGWELL_BUNDLE_ID}' is not a reverse-DNS identifier "
                      "(letters, digits, '-' and at least one '.')")
endif()

set(PLUGWELL_BUNDLE_NAME "Plugwell")
set(PLUGWELL_BUNDLE_EXECUTABLE "Plugwell")
set(PLUGWELL_BUNDLE_ICON "Plugwell.icns")
set(PLUGWELL_MACOS_MINIMUM "11.0" CACHE STRING "Oldest macOS the app bundle declares it runs on")

set(PLUGWELL_ZXP_DISPLAY_NAME "Adobe Zip Format Extension Package")
set(PLUGWELL_ZXP_EXTENSION "zxp")
set(PLUGWELL_ZXP_MAC_TYPE "MMXP")
set(PLUGWELL_ZXP_MAC_CREATOR "hDmp")
set(PLUGWELL_ZXP_MIME_TYPE "application/vnd.adobe.air-ucf-package+zip")
set(PLUGWELL_ZXP_CONFORMS_TO "public.data")
set(PLUGWELL_ZXP_UTI "${PLUGWELL_BUNDLE_ID}-Adobe-Zip-Format-Extension-Package")

# Targets that speak of the document type link this one (DocumentTypes live in plugwell_ui).
add_library(plugwell_document_type INTERFACE)
add_library(Plugwell::documentType ALIAS plugwell_document_type)
target_link_libraries(plugwell_document_type INTERFACE Plugwell::identity)
target_compile_definitions(plugwell_document_type INTERFACE
  PLUGWELL_ZXP_DISPLAY_NAME="${PLUGWELL_ZXP_DISPLAY_NAME}"
  PLUGWELL_ZXP_EXTENSION="${PLUGWELL_ZXP_EXTENSION}"
  PLUGWELL_ZXP_MAC_TYPE="${PLUGWELL_ZXP_MAC_TYPE}"
  PLUGWELL_ZXP_MAC_CREATOR="${PLUGWELL_ZXP_MAC_CREATOR}"
  PLUGWELL_ZXP_MIME_TYPE="${PLUGWELL_ZXP_MIME_TYPE}"
  PLUGWELL_ZXP_CONFORMS_TO="${PLUGWELL_ZXP_CONFORMS_TO}"
  PLUGWELL_ZXP_UTI="${PLUGWELL_ZXP_UTI}")
if(TARGET plugwell_ui)
  target_link_libraries(plugwell_ui PRIVATE plugwell_document_type)
endif()

set(PLUGWELL_INFO_PLIST ${PROJECT_BINARY_DIR}/packaging/Info.plist)
configure_file(${PROJECT_SOURCE_DIR}/packaging/macos/Info.plist.in ${PLUGWELL_INFO_PLIST} @ONLY)

# The icon renderer draws resources/icon.svg at any size; without it (or the artwork) the packages
# simply carry no rendered icons.
set(PLUGWELL_ICON_SVG ${PROJECT_SOURCE_DIR}/resources/icon.svg)
set(PLUGWELL_CAN_RENDER_ICONS OFF)
if(TARGET plugwell-render-icon AND EXISTS ${PLUGWELL_ICON_SVG})
  set(PLUGWELL_CAN_RENDER_ICONS ON)
endif()

# Renders `svg` as a square PNG of `size` pixels into `output`.
function(plugwell_render_icon svg size output)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:plugwell-render-icon> ${svg} ${output} ${size}
    DEPENDS plugwell-render-icon ${svg}
    COMMENT "Rendering ${size}px icon"
    VERBATIM)
endfunction()

if(NOT APPLE OR NOT TARGET plugwell)
  return()
endif()

set_target_properties(plugwell PROPERTIES
  MACOSX_BUNDLE ON
  OUTPUT_NAME ${PLUGWELL_BUNDLE_EXECUTABLE}
  MACOSX_BUNDLE_INFO_PLIST ${PLUGWELL_INFO_PLIST})

# The bundle carries the command-line tool too, and the signature module both load from their own
# folder; the AppleScript runner is the system's osascript.
set(bundle_extras ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:plugwell-cli>
                  $<TARGET_FILE:plugwell_signature_module> $<TARGET_BUNDLE_CONTENT_DIR:plugwell>/MacOS/)
set(bundle_extras_depends plugwell plugwell-cli plugwell_signature_module)

if(PLUGWELL_CAN_RENDER_ICONS)
  find_program(PLUGWELL_ICONUTIL iconutil REQUIRED)
  set(iconset ${PROJECT_BINARY_DIR}/packaging/Plugwell.iconset)
  set(icns ${PROJECT_BINARY_DIR}/packaging/${PLUGWELL_BUNDLE_ICON})
  set(iconset_pngs)
  # iconutil wants every size at 1x and 2x.
  foreach(size IN ITEMS 16 32 128 256 512)
    math(EXPR double "${size} * 2")
    plugwell_render_icon(${PLUGWELL_ICON_SVG} ${size} ${iconset}/icon_${size}x${size}.png)
    plugwell_render_icon(${PLUGWELL_ICON_SVG} ${double} ${iconset}/icon_${size}x${size}@2x.png)
    list(APPEND iconset_pngs ${iconset}/icon_${size}x${size}.png ${iconset}/icon_${size}x${size}@2x.png)
  endforeach()
  add_custom_command(OUTPUT ${icns}
    COMMAND ${PLUGWELL_ICONUTIL} -c icns -o ${icns} ${iconset}
    DEPENDS ${iconset_pngs}
    COMMENT "Making ${PLUGWELL_BUNDLE_ICON}"
    VERBATIM)
  add_custom_target(plugwell_icns DEPENDS ${icns})
  list(APPEND bundle_extras COMMAND ${CMAKE_COMMAND} -E copy_if_different ${icns}
                            $<TARGET_BUNDLE_CONTENT_DIR:plugwell>/Resources/${PLUGWELL_BUNDLE_ICON})
  list(APPEND bundle_extras_depends plugwell_icns)
endif()

# A custom command cannot hang off a target of another folder, so a target of its own fills the
# bundle once the app is linked.
add_custom_target(plugwell_bundle ALL COMMAND ${bundle_extras} VERBATIM)
add_dependencies(plugwell_bundle ${bundle_extras_depends})

install(TARGETS plugwell BUNDLE DESTINATION .)
# The shell completions of plugwell-cli travel in the bundle, for an administrator to link into
# the shells' folders (bash-completion, zsh's fpath, fish's vendor_completions.d).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/completions/plugwell-cli.bash
              ${PROJECT_SOURCE_DIR}/packaging/completions/_plugwell-cli
              ${PROJECT_SOURCE_DIR}/packaging/completions/plugwell-cli.fish
        DESTINATION ${PLUGWELL_BUNDLE_NAME}.app/Contents/Resources/completions)

# Qt's frameworks and the other shared libraries (pugixml) go inside the bundle, for the app and
# the tool beside it, so the disk image runs on a Mac without Qt.
find_program(PLUGWELL_MACDEPLOYQT macdeployqt HINTS ${Qt6_DIR}/../../../bin REQUIRED)
# Apple silicon runs no unsigned code, and macdeployqt's rewriting voids the linker's signature:
# "-" signs ad hoc, enough for the machine it was built on; a Developer ID identity for others.
set(PLUGWELL_CODESIGN_IDENTITY "-" CACHE STRING "Identity macdeployqt signs the bundle with (-: ad hoc)")
set(codesign)
if(PLUGWELL_CODESIGN_IDENTITY)
  # Quoted, as a Developer ID identity holds spaces.
  set(codesign "\"-codesign=${PLUGWELL_CODESIGN_IDENTITY}\"")
endif()
install(CODE "
  set(app \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PLUGWELL_BUNDLE_NAME}.app\")
  execute_process(
    COMMAND \"${PLUGWELL_MACDEPLOYQT}\" \"\${app}\"
            \"-executable=\${app}/Contents/MacOS/plugwell-cli\"
            \"-executable=\${app}/Contents/MacOS/${PLUGWELL_SIGNATURE_MODULE_FILE}\" -always-overwrite ${codesign}
    COMMAND_ERROR_IS_FATAL ANY)
")

# A disk image the user drags the app from into Applications (CPack adds the link to it).
set(CPACK_GENERATOR DragNDrop)
set(CPACK_DMG_VOLUME_NAME ${PLUGWELL_BUNDLE_NAME})
set(CPACK_DMG_FORMAT UDZO)
set(CPACK_PACKAGE_FILE_NAME "${PLUGWELL_BUNDLE_NAME}-${PROJECT_VERSION}")
