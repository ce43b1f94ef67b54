# The share dialog's and the media dialogs' page tests run under node with jsdom, on the host's page harness
# (scripts/install-node-deps.sh installs jsdom there).
if(KZ_BUILD_TESTS)
  find_program(KZ_NODE node REQUIRED)
  file(GLOB _catalog_web_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.test.js)
  add_test(NAME lib_desktop_catalog_web_tests
    COMMAND ${KZ_NODE} --test --test-reporter=tap ${_catalog_web_tests}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(lib_desktop_catalog_web_tests PROPERTIES LABELS node TIMEOUT 120)
endif()
