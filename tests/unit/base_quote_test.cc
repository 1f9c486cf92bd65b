/*
 * Pins the exact escapes of EscapeControls and Quote, byte by byte. Both escape control and
 * bidirectional characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/quote.h"

namespace base {
namespace {

TEST(EscapeControlsTest, EscapesWhatCouldRewriteTheScreen) {
  struct Case {
    // The two results differ just for "one\ntwo", where the flag keeps the line feed.
    std::string text, want, want_keeping_line_feeds;
  } cases[] = {
      {R"(plain text, "quotes" and \ stay)", R"(plain text, "quotes" and \ stay)",
       R"(plain text, "quotes" and \ stay)"},
      {"", "", ""},
      {"a\x1b[2Jb", "a\\x1b[2Jb", "a\\x1b[2Jb"},
      {"ok\rfake", "ok\\rfake", "ok\\rfake"},
      {"one\ntwo", "one\\ntwo", "one\ntwo"},
      {"\t\a\b\f\v\x01\x7f", R"(\t\a\b\f\v\x01\x7f)", R"(\t\a\b\f\v\x01\x7f)"},
      {"\xc2\x9b"
       "31m",
       "\\u009b31m", "\\u009b31m"},                                  // C1 CSI
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},  // printable non-ASCII
      // Bidirectional embeddings, overrides and isolates; other marks stay.
      {"x\xe2\x80\xaa\xe2\x80\xae"
       "y",
       "x\\u202a\\u202ey", "x\\u202a\\u202ey"},
      {"\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8f", "\\u2066\\u2069\xe2\x80\x8f",
       "\\u2066\\u2069\xe2\x80\x8f"},
      {"bad\xff\xc3", "bad\\xff\\xc3", "bad\\xff\\xc3"},  // not UTF-8
  };
  for (const auto& c : cases) {
    // The label is the escaped form, not the raw input with its controls.
    EXPECT_EQ(EscapeControls(c.text), c.want) << c.want;
    EXPECT_EQ(EscapeControls(c.text, true), c.want_keeping_line_feeds) << c.want;
  }
}

TEST(QuoteTest, EscapesBidirectionalControlsToo) {
  // Quote also escapes quotes and backslashes, which EscapeControls leaves alone. The literal is
  // split because b is a hex digit and would join the \xae escape.
  EXPECT_EQ(Quote("a\xe2\x80\xae"
                  "b\"\\"),
            "\"a\\u202eb\\\"\\\\\"");
  EXPECT_EQ(Quote("\xc2\x85"), "\"\\u0085\"");
}

}  // namespace
}  // namespace base
