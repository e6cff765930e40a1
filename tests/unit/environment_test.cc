// Directory lists in front of a variable, the trimming of trailing ";" and refused assignments.
#include "support/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/diagnostics.h"
#include "test_values.h"

namespace {

// Every test here writes this one variable, so each case sets its starting value afresh through
// set_before.
constexpr char variable_name[] = "QN_UNIT_LIST";

// A null value unsets the variable, which keeps the "unset" cases apart from the "empty" ones;
// otherwise setenv replaces any earlier value.
void set_before(const char* value) {
  if (value != nullptr)
    setenv(variable_name, value, 1);
  else
    unsetenv(variable_name);
}

// Reports an absent variable as "<unset>", so a variable that was never set cannot pass for an
// empty one.
std::string current() {
  const char* value = std::getenv(variable_name);
  return value != nullptr ? value : "<unset>";
}

// The list is put in front of the old value and every trailing ";" of the result is cut: "a;b;"
// before "p;;;" gives "a;b;p", before ";;" gives "a;b", and empty entries short of the end stay.
TEST(Environment, PrependProgramDirsTrimsEveryTrailingSeparator) {
  struct Case {
    const char* name;
    const char* before;
    const char* list;
    const char* after;
  };
  const Case cases[] = {
      {"unset", nullptr, "a;b;", "a;b"},
      {"empty", "", "a;b;", "a;b"},
      {"plain", "p", "a;b;", "a;b;p"},
      {"one_trailing", "p;", "a;b;", "a;b;p"},
      {"several_trailing", "p;;;", "a;b;", "a;b;p"},
      {"only_separators", ";;", "a;b;", "a;b"},
      {"inner_empty_entries_stay", "p;;q", "a;", "a;p;;q"},
      {"leading_empty_entry_stays", ";p", "a;", "a;;p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_before(c.before);
    qn_update_exe_path(variable_name, c.list);
    EXPECT_EQ(current(), c.after);
  }
}

// The same joining with nothing cut: "p;;" gives "a;b;p;;", and an unset or empty old value leaves
// just "a;b;".
TEST(Environment, PrependLibraryDirsKeepsTheJoinAsItIs) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"unset", nullptr, "a;b;"},
      {"empty", "", "a;b;"},
      {"trailing", "p;;", "a;b;p;;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_before(c.before);
    qn_update_lib_path(variable_name, "a;b;");
    EXPECT_EQ(current(), c.after);
  }
}

TEST(Environment, AbsentOrEmptyArgumentsChangeNothingButAreTraced) {
  program_name = "t";
  debug_enabled = true;
  set_before("keep");
  testing::internal::CaptureStderr();
  qn_update_exe_path(variable_name, "");
  qn_update_exe_path(variable_name, nullptr);
  qn_update_lib_path("", "a;");
  qn_update_lib_path(nullptr, "a;");
  std::string trace = testing::internal::GetCapturedStderr();
  // The globals go back before the expectations, so later tests run with tracing off and the
  // default name whatever this test finds.
  debug_enabled = false;
  program_name = test_default_name;
  EXPECT_EQ(current(), "keep");
  // Each trace line starts with the program name set above and test_label; a null argument prints
  // as "(null)".
  const std::string prefix = std::string("t:") + test_label;
  EXPECT_EQ(trace,
            prefix + ":687: (qn_update_exe_path) modifying 'QN_UNIT_LIST' by prepending ''\n" +
                prefix +
                ":687: (qn_update_exe_path) modifying 'QN_UNIT_LIST' by prepending '(null)'\n" +
                prefix + ":708: (qn_update_lib_path) modifying '' by prepending 'a;'\n" + prefix +
                ":708: (qn_update_lib_path) modifying '(null)' by prepending 'a;'\n");
}

TEST(Environment, SetenvOverwritesAndARefusedAssignmentIsDropped) {
  set_before("old");
  qn_setenv(variable_name, "new");
  EXPECT_EQ(current(), "new");
  // The runtime refuses an assignment without a name; the launch goes on as if nothing happened.
  qn_setenv("", "value");
  // Nothing was stored under the empty name.
  EXPECT_EQ(std::getenv(""), nullptr);
  EXPECT_EQ(current(), "new");
}

}  // namespace
