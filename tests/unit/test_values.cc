// The values that the tests' diagnostic lines carry, set before any test runs as a launcher sets
// its own before anything can fail.
#include "test_values.h"

#include "support/diagnostics.h"

const char test_label[] = "./.libs/qn-unit-tests.cc";
const char test_default_name[] = "quenlo-wrapper";

namespace {

[[gnu::used]] const bool set =
    (diagnostic_label = test_label, program_name = test_default_name, true);

}  // namespace
