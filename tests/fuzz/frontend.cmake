# Front end: the catalogue collection from a pipe, the catalogue split with
# the unit lookup, and the command line (options, command word, unit
# filter) against a fixed catalogue.
# All compile the front end's own sources, so these are instrumented too.
foreach(target fuzz_catalogue_collect fuzz_catalogue_split fuzz_command_line)
  kc_fuzz_target(${target} ${CMAKE_CURRENT_LIST_DIR}/frontend_${target}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frontend_fuzz_support.cpp ${KC_FRONTEND_CORE_SOURCES})
  target_link_libraries(${target} PRIVATE kc_frontend_config)
endforeach()
