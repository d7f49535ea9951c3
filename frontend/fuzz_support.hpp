// What the front-end fuzz targets share: quiet diagnostics and a check of
// the unit filter against a plain scan.
#pragma once

#include <vector>

// Sends the front end's diagnostics to /dev/null; sanitizer reports still
// reach standard error.
void fuzz_silence_diagnostics();

// Runs unit_filter over args and catalogue and aborts unless it kept what
// a plain scan keeps (suffix cut, exact comparison with every entry), in
// order, each name the argument itself unless its suffix was cut. Frees
// the list afterwards.
void fuzz_check_unit_filter(std::vector<char const *> args, std::vector<char const *> catalogue);
