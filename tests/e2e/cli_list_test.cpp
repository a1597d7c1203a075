// renderhost list: the module's start-up banner reaches the console and both of its
// registrations are listed as the host holds them.
#include <algorithm>
#include <regex>

#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

using ListCommand = RenderhostTest;

TEST_F(ListCommand, ShowsTheBannerThenBothRegistrations) {
    ProcessResult run = RunRenderhost({"list"});
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();

    std::vector<std::string> lines = Lines(run.out);
    // The banner is framed by two lines of twenty dashes. The first such line anchors every check
    // below.
    const std::string rule(20, '-');
    auto banner = std::find(lines.begin(), lines.end(), rule);
    // find yields end() when no rule exists, which gives a distance of 0. This assert therefore
    // checks that a banner exists and keeps banner[3] in range.
    ASSERT_GE(std::distance(banner, lines.end()), 4) << run.Describe();
    EXPECT_EQ(banner[1], "Tamsel Vorn Shader");
    EXPECT_FALSE(banner[2].empty());
    EXPECT_NE(banner[2], rule);
    EXPECT_EQ(banner[3], rule);

    struct Row {
        const char* what;
        std::regex pattern;
    };
    // regex_match must cover the whole line. The \s+ gaps let column widths change, and \s*$
    // allows trailing padding.
    const Row rows[] = {
        {"the shader", std::regex(R"(^1028957\s+shader\s+Vorn Shader\s+no\s+Xvornshader\s*$)")},
        {"the video post, hidden, without description",
         std::regex(R"(^1028958\s+video post\s+Vorn Shader\s+yes\s+none\s*$)")},
    };
    for (const Row& row : rows) {
        bool found = std::any_of(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return std::regex_match(l, row.pattern); });
        EXPECT_TRUE(found) << "no line for " << row.what << "\n" << run.Describe();
    }
    auto shader_row =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("1028957", 0) == 0; });
    // The shader's row must lie past the banner's closing rule at banner + 3.
    EXPECT_GT(shader_row, banner + 3) << "the banner comes before the table";
}

}  // namespace
}  // namespace rh::e2e
