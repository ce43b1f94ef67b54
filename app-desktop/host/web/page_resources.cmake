# Packs the page framework (scripts, translations, templates, style sheet, images) and the page libraries
# from the lock-file install into the host's resources, under the root the "qrc-desktop" key maps to.
set(_kz_web ${CMAKE_CURRENT_LIST_DIR})
file(GLOB_RECURSE _kz_web_files CONFIGURE_DEPENDS RELATIVE ${_kz_web}
  ${_kz_web}/kavex/js/*.js ${_kz_web}/kavex/js/*.json ${_kz_web}/kavex/html/*.html ${_kz_web}/kavex/css/*.css
  ${_kz_web}/external/*)
# Page name -> file in node_modules (scripts/install-node-deps.sh installs them from the lock file).
set(_kz_web_libs
  "external/js/jquery.min.js=jquery/dist/jquery.min.js"
  "external/js/jquery-migrate.min.js=jquery-migrate/dist/jquery-migrate.min.js"
  "external/js/jquery-ui.min.js=jquery-ui/dist/jquery-ui.min.js"
  "external/js/lodash.min.js=lodash/lodash.min.js"
  # With every language's dates: the pages follow the user's language, and start in English.
  "external/js/moment.min.js=moment/min/moment-with-locales.min.js"
  "external/js/purify.min.js=dompurify/dist/purify.min.js"
  "external/js/Sortable.min.js=sortablejs/Sortable.min.js"
  "external/js/uuid.min.js=uuid/dist/umd/uuid.min.js"
  "external/js/jquery.alphanum.js=jquery.alphanum/jquery.alphanum.js"
  # The icon font the style sheet names "Kavex Icons".
  "external/fonts/materialdesignicons-webfont.woff=@mdi/font/fonts/materialdesignicons-webfont.woff")

set(_kz_qrc "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
foreach(f IN LISTS _kz_web_files)
  string(APPEND _kz_qrc "  <file alias=\"${f}\">${_kz_web}/${f}</file>\n")
endforeach()
# Pages built without their libraries stop at their first use: no build without them.
set(_kz_web_missing "")
foreach(entry IN LISTS _kz_web_libs)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 alias)
  list(GET pair 1 file)
  if(NOT EXISTS ${_kz_web}/node_modules/${file})
    list(APPEND _kz_web_missing ${file})
    continue()
  endif()
  string(APPEND _kz_qrc "  <file alias=\"${alias}\">${_kz_web}/node_modules/${file}</file>\n")
endforeach()
if(_kz_web_missing)
  string(REPLACE ";" "\n  " _kz_web_missing_text "${_kz_web_missing}")
  message(FATAL_ERROR "The page libraries are not installed:\n  ${_kz_web_missing_text}\n"
    "Install them from the lock file, then configure again:\n  bash scripts/install-node-deps.sh")
endif()
string(APPEND _kz_qrc "</qresource>\n</RCC>\n")
# Rewritten only when the list changes, so rcc does not rerun on every configure.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/kavex_web.qrc.new "${_kz_qrc}")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/kavex_web.qrc.new ${CMAKE_CURRENT_BINARY_DIR}/kavex_web.qrc COPYONLY)
kz_add_resource_bundle(KavexZuno ${CMAKE_CURRENT_BINARY_DIR}/kavex_web.qrc)

# Object files, not an archive member: the resource's static initialiser must reach every program.
add_library(app_desktop_host_web OBJECT ${CMAKE_CURRENT_BINARY_DIR}/kavex_web.qrc)
set_target_properties(app_desktop_host_web PROPERTIES AUTORCC ON)
target_link_libraries(app_desktop_host_web PRIVATE Qt5::Core)
target_sources(app_desktop_host INTERFACE $<TARGET_OBJECTS:app_desktop_host_web>)
