// Which of tessaly's standard-error lines is an input's reason when one tessaly run converts several inputs.
#include "app/batch/tessaly_child.h"

#include <gtest/gtest.h>

namespace batch {
namespace {

// Input a's reason comes from a line naming its path, with "tessaly: " and the path removed (e.g.
// "the file is empty"). Failing that, it comes from a line naming a's output document, or from one
// naming no input or document of the run, both kept whole after "tessaly: ". Lines only about b
// give an empty reason.
TEST(ReasonFor, TakesTheLineNamingTheInputOrItsDocumentElseALineNamingNeither) {
  const PlannedInput a{"/in/a.png", "/out/a.xps", true};
  const PlannedInput b{"/in/b.png", "/out/b.xps", true};
  const std::vector<const PlannedInput*> run{&a, &b};
  struct Case {
    const char* name;
    const char* errorText;
    const char* reasonForA;
  };
  // /in/a.png.bak only begins like /in/a.png, so it counts as naming neither and is returned
  // whole.
  const Case kCases[] = {
      {"names the input", "tessaly: /in/b.png: damaged\ntessaly: /in/a.png: the file is empty\n", "the file is empty"},
      {"names the document", "tessaly: /out/a.xps: cannot be written: No space left on device\n",
       "/out/a.xps: cannot be written: No space left on device"},
      {"names the run's option", "tessaly: /in/b.png: damaged\ntessaly: -paper: not a paper\n", "-paper: not a paper"},
      {"only about another input", "tessaly: /in/b.png: damaged\ntessaly: /out/b.xps: cannot be written\n", ""},
      {"a path that only begins like the input", "tessaly: /in/a.png.bak: damaged\n", "/in/a.png.bak: damaged"},
      {"nothing said", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReasonFor(c.errorText, a, run), c.reasonForA);
  }
}

}  // namespace
}  // namespace batch
