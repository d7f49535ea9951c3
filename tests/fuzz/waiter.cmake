# Link-state unit: the walk over one rtnetlink datagram, over fixed records.
# The walk's source is compiled into the target so that it carries the
# fuzzer's coverage instrumentation; the socket half is not needed.
set(kc_if_link_dir ${CMAKE_SOURCE_DIR}/waiter/if_link)
kc_fuzz_target(fuzz_link_datagram ${CMAKE_CURRENT_LIST_DIR}/waiter_fuzz_link_datagram.cpp
  ${kc_if_link_dir}/if_link_walk.cpp)
target_include_directories(fuzz_link_datagram PRIVATE ${kc_if_link_dir})
target_compile_options(fuzz_link_datagram PRIVATE -Wall -Wextra -Werror)
# tarnlight's command line: options, numbers, time-out and names, against
# a model of each.
kc_fuzz_target(fuzz_waiter_command_line ${CMAKE_CURRENT_LIST_DIR}/waiter_fuzz_command_line.cpp
  ${CMAKE_SOURCE_DIR}/waiter/command_line.cpp)
target_include_directories(fuzz_waiter_command_line PRIVATE ${CMAKE_SOURCE_DIR}/waiter)
target_compile_options(fuzz_waiter_command_line PRIVATE -Wall -Wextra -Werror)
