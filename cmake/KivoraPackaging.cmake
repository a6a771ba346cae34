# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

# Installation (`cmake --install`, and the Debian packages of debian/ built
# by `make package`): the client, its desktop entry that registers the
# kivora: URL scheme, its icons and AppStream metadata, the tools, and a man
# page for each program.

include(GNUInstallDirs)

# The client program; its target is created with the application.
if(TARGET kivora-video)
  install(TARGETS kivora-video RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(tool kivora-check kivora-settings-service kivora-facility)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kivora-video.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kivora-video.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The PNGs of the application icon, drawn from the SVG with the images (src/images).
foreach(size IN LISTS KIVORA_APPLICATION_ICON_SIZES)
  install(FILES ${KIVORA_IMAGES_PNG_DIR}/kivora-video_${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME kivora-video.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/example.kivora.video.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/tools/settings-service/examples/visit.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kivora-video/examples)

# What the client loads at run time that the linker does not see: the QML
# modules it imports (and those they import in turn), the Material style it
# selects, and Qt's plugins for the window system, SVG pictures and media.
# debian/control names their packages in the client's Depends; the packaging
# test checks it against KIVORA_RUNTIME_DEPENDS, derived here from the files
# installed on this machine.
set(KIVORA_QML_MODULES
  QtQuick QtQuick.Controls QtQuick.Controls.Material QtQuick.Layouts QtQuick.Window QtMultimedia)
set(KIVORA_QT_PLUGINS
  platforms/libqxcb.so
  xcbglintegrations/libqxcb-glx-integration.so
  imageformats/libqsvg.so
  iconengines/libqsvgicon.so
  multimedia/libgstreamermediaplugin.so)
# Qt Multimedia's GStreamer backend builds its pipelines from elements that it
# loads by name (v4l2src, pulsesrc, videoconvert, appsink ...): no file of
# Qt's names their packages.
set(KIVORA_RUNTIME_PACKAGES gstreamer1.0-plugins-base gstreamer1.0-plugins-good)

# Adds the QML modules that each module's qmldir imports or depends on; the
# optional imports (the other styles) are left out.
function(kivora_qml_closure out)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending module)
    if(module IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${module})
    string(REPLACE "." "/" path "${module}")
    set(qmldir "${KIVORA_QT_QML_DIR}/${path}/qmldir")
    if(NOT EXISTS "${qmldir}")
      message(WARNING "QML module ${module} is not installed here (${qmldir}); debian/control is not checked for it")
      continue()
    endif()
    file(STRINGS "${qmldir}" lines REGEX "^(import|default import|depends) ")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^(default import|import|depends) +([A-Za-z0-9_.]+).*" "\\2" dependency "${line}")
      list(APPEND pending ${dependency})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The Debian package that owns each file.
function(kivora_owning_packages out)
  set(packages "")
  foreach(file IN LISTS ARGN)
    execute_process(COMMAND dpkg-query -S "${file}" OUTPUT_VARIABLE owner RESULT_VARIABLE status
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      message(WARNING "No installed package owns ${file}; debian/control is not checked for it")
      continue()
    endif()
    string(REGEX REPLACE "^([^:,]+).*" "\\1" package "${owner}")
    list(APPEND packages ${package})
  endforeach()
  list(REMOVE_DUPLICATES packages)
  set(${out} ${packages} PARENT_SCOPE)
endfunction()

find_program(KIVORA_DPKG_QUERY dpkg-query)
set(KIVORA_RUNTIME_DEPENDS "")
if(KIVORA_DPKG_QUERY AND KIVORA_TESTS)
  get_target_property(_qmake Qt6::qmake IMPORTED_LOCATION)
  execute_process(COMMAND ${_qmake} -query QT_INSTALL_QML OUTPUT_VARIABLE KIVORA_QT_QML_DIR
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${_qmake} -query QT_INSTALL_PLUGINS OUTPUT_VARIABLE _plugins
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The client's own QML files name more modules as the screen grows.
  file(GLOB_RECURSE _qml_files ${PROJECT_SOURCE_DIR}/src/*.qml)
  set(_imports ${KIVORA_QML_MODULES})
  foreach(qml IN LISTS _qml_files)
    file(STRINGS "${qml}" lines REGEX "^[ \t]*import +Qt[A-Za-z0-9_.]+")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*import +(Qt[A-Za-z0-9_.]+).*" "\\1" module "${line}")
      list(APPEND _imports ${module})
    endforeach()
  endforeach()
  kivora_qml_closure(_modules ${_imports})
  set(_files "")
  foreach(module IN LISTS _modules)
    string(REPLACE "." "/" path "${module}")
    if(EXISTS "${KIVORA_QT_QML_DIR}/${path}/qmldir")
      list(APPEND _files "${KIVORA_QT_QML_DIR}/${path}/qmldir")
    endif()
  endforeach()
  foreach(plugin IN LISTS KIVORA_QT_PLUGINS)
    list(APPEND _files "${_plugins}/${plugin}")
  endforeach()
  kivora_owning_packages(_owners ${_files})
  list(APPEND _owners ${KIVORA_RUNTIME_PACKAGES})
  list(REMOVE_DUPLICATES _owners)
  list(SORT _owners)
  set(KIVORA_RUNTIME_DEPENDS ${_owners})
endif()

# A man page for each program, written by help2man from the program's own
# --help and --version (run on the offscreen platform, so no display is
# needed) and the sections of packaging/man/PROGRAM.h2m.
option(KIVORA_MAN_PAGES "Write the programs' man pages with help2man" OFF)
if(KIVORA_MAN_PAGES)
  find_program(KIVORA_HELP2MAN help2man REQUIRED)
  set(KIVORA_MAN_NAME_kivora-video "client for live video visits")
  set(KIVORA_MAN_NAME_kivora-check "diagnostics of the video visit client's links, devices and media")
  set(KIVORA_MAN_NAME_kivora-facility "local facility: media server, operator and other party of a video visit")
  set(KIVORA_MAN_NAME_kivora-settings-service "local settings service of video visits")
  set(man_pages "")
  foreach(program kivora-video kivora-check kivora-facility kivora-settings-service)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    set(sections ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
              ${KIVORA_HELP2MAN} --no-info --section=1 "--name=${KIVORA_MAN_NAME_${program}}"
              --include=${sections} --output=${page} $<TARGET_FILE:${program}>
      DEPENDS ${program} ${sections}
      COMMENT "Writing the man page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(kivora_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
