# kz_add_page_plugin(NAME <plug-in name> [WEB <folder>] [LINK deps...])
# One web-page plug-in library: the folder's src/*.cpp as a module "<name>.kavex"
# beside the programs, with the page files under WEB packed into its resources
# at ":/<path below WEB>".
function(kz_add_page_plugin)
  cmake_parse_arguments(A "" "NAME;WEB" "LINK" ${ARGN})
  kz_add_library(MODULE PRIVATE plugin ${A_LINK})
  set(target ${KZ_LAST_TARGET})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${A_NAME} SUFFIX ".kavex" AUTOMOC ON
    UNITY_BUILD OFF)
  if(A_WEB)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${A_WEB} ${A_WEB}/*)
    set(qrc "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
    foreach(f IN LISTS files)
      string(APPEND qrc "  <file alias=\"${f}\">${A_WEB}/${f}</file>\n")
    endforeach()
    string(APPEND qrc "</qresource>\n</RCC>\n")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.qrc.new "${qrc}")
    configure_file(${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.qrc.new ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.qrc COPYONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.qrc)
    set_target_properties(${target} PROPERTIES AUTORCC ON)
  endif()
  set(KZ_LAST_TARGET ${target} PARENT_SCOPE)
endfunction()
