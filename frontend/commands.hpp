// Command handlers: each takes the unit list and returns the exit status,
// or ends the process itself.
#pragma once

// Status queries and listing.
int cmd_is_active(char const *const *units);
int cmd_is_enabled(char const *const *units);
int cmd_list_unit_files(char const *const *units);

// Lifecycle.
int cmd_start(char const *const *units);
int cmd_stop(char const *const *units);
int cmd_reload(char const *const *units);
int cmd_restart(char const *const *units);
int cmd_try_restart(char const *const *units);
int cmd_reload_or_restart(char const *const *units);
int cmd_try_reload_or_restart(char const *const *units);

// Enablement.
int cmd_enable(char const *const *units);
int cmd_disable(char const *const *units);
int cmd_mask(char const *const *units);
int cmd_unmask(char const *const *units);

// The two that need nothing but the command line.
int cmd_daemon_reload(char const *const *units);
int cmd_fallback(char const *const *units);
