// The values that the tests' diagnostic lines carry, as a launcher's carry its own.
#pragma once

extern const char test_label[];
extern const char test_default_name[];
