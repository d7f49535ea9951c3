# permhop's value scan against a model of it.
kc_fuzz_target(fuzz_permhop_value ${CMAKE_CURRENT_LIST_DIR}/chain_fuzz_permhop_value.cpp)
target_include_directories(fuzz_permhop_value PRIVATE ${CMAKE_SOURCE_DIR}/chain)
target_compile_options(fuzz_permhop_value PRIVATE -Wall -Wextra -Werror)
