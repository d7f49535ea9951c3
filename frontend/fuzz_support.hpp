// What the front-end fuzz targets share: quiet diagnostics, and checks of
// the catalogue split against a plain split and of the unit filter against a
// plain scan.
#pragma once

#include <string>
#include <vector>

// Sends the front end's diagnostics to /dev/null; sanitizer reports still
// reach standard error.
void fuzz_silence_diagnostics();

// Runs catalogue_split over data, which holds text and a spare byte, into
// exactly the slots that catalogue_slot_count promises, so that an overrun
// shows. Aborts unless the names are the plain split of text (its non-empty
// lines without a NUL byte, in order), each at its own place in data, then a
// null. Returns the names.
std::vector<char const *> fuzz_check_catalogue_split(char *data, std::string const &text);

// Runs unit_filter over args and catalogue and aborts unless it kept what a
// plain scan keeps (unit types dropped, ".service" cut, exact comparison
// with every entry), in order, each name the argument itself unless its
// suffix was cut, and noted a drop for any name but a target exactly when
// the scan did. Frees the list afterwards.
void fuzz_check_unit_filter(std::vector<char const *> args, std::vector<char const *> catalogue);
