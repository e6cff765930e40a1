// Trace and error line formats, allocation failure and the absent/empty text helpers.
#include "support/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "test_values.h"

namespace {

class DiagnosticsTest : public testing::Test {
 protected:
  void SetUp() override {
    program_name = "prog.exe";
    diagnostic_label = "label.cc";
    debug_enabled = false;
  }
  void TearDown() override {
    program_name = test_default_name;
    diagnostic_label = test_label;
    debug_enabled = false;
  }
};

TEST_F(DiagnosticsTest, TraceLineOnlyWhenEnabled) {
  testing::internal::CaptureStderr();
  debug_print(12, "(quiet) %s\n", "x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  debug_enabled = true;
  testing::internal::CaptureStderr();
  debug_print(12, "(main) %s=%d\n", "n", 7);
  debug_print(5, "no newline added");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog.exe:label.cc:12: (main) n=7\nprog.exe:label.cc:5: no newline added");
}

__attribute__((format(printf, 1, 2))) void report_negative(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  report_error(-1, 40, "WARNING", format, arguments);
  va_end(arguments);
}

TEST_F(DiagnosticsTest, ControlCharactersMakeNoLineOfTheirOwn) {
  // The name, the label and what the line says, each with control characters: all of them
  // escaped, but the line feed that ends the line; a line long enough to need the heap too.
  program_name = "x\nevil.exe";
  debug_enabled = true;
  std::string long_text(3000, 'a');
  testing::internal::CaptureStderr();
  diagnostic_label = "l\r";
  debug_print(1, "(main) %s\t%s|\n", "a\nb", long_text.c_str());
  diagnostic_label = "label.cc";
  report_negative("%s", "\x1b[2J\x7f");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "x\\x0aevil.exe:l\\x0d:1: (main) a\\x0ab\\x09" + long_text +
                "|\nx\\x0aevil.exe:label.cc:40: WARNING: \\x1b[2J\\x7f.\n");
}

TEST_F(DiagnosticsTest, ReportErrorWithNegativeStatusReturns) {
  testing::internal::CaptureStderr();
  report_negative("value '%s'", "v");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog.exe:label.cc:40: WARNING: value 'v'.\n");
}

TEST_F(DiagnosticsTest, FatalErrorWritesOneLineAndExitsWithOne) {
  // Written whether or not tracing is on; the message's own quote is followed by ".\n".
  EXPECT_EXIT(fatal_error(220, "unrecognized %s option: '%s'", "--qn-", "--qn-x"),
              testing::ExitedWithCode(1),
              "^prog\\.exe:label\\.cc:220: FATAL: unrecognized --qn- option: '--qn-x'\\.\n$");
}

TEST_F(DiagnosticsTest, ExhaustedMemoryIsFatalAtLine335) {
  // The line ends the output; a sanitizer may have said something about the request before it.
  EXPECT_EXIT(alloc_or_die(SIZE_MAX), testing::ExitedWithCode(1),
              "(^|\n)prog\\.exe:label\\.cc:335: FATAL: memory exhausted\\.\n$");
  // With the values that a launcher sets before anything can fail.
  program_name = test_default_name;
  diagnostic_label = test_label;
  EXPECT_EXIT(alloc_or_die(SIZE_MAX), testing::ExitedWithCode(1),
              std::string("(^|\n)quenlo-wrapper:") + test_label + ":335: ");
}

TEST_F(DiagnosticsTest, FatalErrorKeepsAStatusThatNothingMayChange) {
  // While the launcher explains a target's end, exhausted memory still ends it with the
  // target's status, whatever its sign; never with success.
  for (int status : {7, static_cast<int>(0xC0000135), 0}) {
    SCOPED_TRACE(status);
    EXPECT_EXIT(
        {
          fatal_status = status;
          alloc_or_die(SIZE_MAX);
        },
        testing::ExitedWithCode(status != 0 ? status & 0xFF : 1),
        ":335: FATAL: memory exhausted\\.\n$");
  }
}

TEST_F(DiagnosticsTest, AbsentAndEmptyTexts) {
  struct Case {
    const char* in;
    const char* or_null;
    const char* or_empty;
  };
  const Case cases[] = {
      {nullptr, "(null)", "(null)"},
      {"", "", "(empty)"},
      {"x", "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in ? c.in : "null");
    EXPECT_STREQ(text_or_null(c.in), c.or_null);
    EXPECT_STREQ(text_or_empty(c.in), c.or_empty);
  }
  const char* own = "own";
  EXPECT_EQ(text_or_null(own), own);
  EXPECT_EQ(text_or_empty(own), own);
}

}  // namespace
