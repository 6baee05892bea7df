// The real GTK shell with WebKitGTK windows, run in this process under Xvfb.
#include <gtest/gtest.h>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

class ShellWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixture_ = new ShellFixture(); }
    static ShellFixture& fx() { return *fixture_; }
    static ShellFixture* fixture_;
};
ShellFixture* ShellWindows::fixture_ = nullptr;

TEST_F(ShellWindows, BothPagesAnswerVersionAndLabel) {
    for (auto label : {"main", "storskjerm"}) {
        SCOPED_TRACE(label);
        auto* view = fx().view(label);
        ASSERT_TRUE(wait_for_page(view));
        auto version = run_page_script(view, "return await window.quorvalindeDesktop.getVersion();");
        ASSERT_TRUE(version.ok()) << version.error();
        EXPECT_EQ(*version, "\"0.229.0\"");
        auto page_label = run_page_script(view, "return window.quorvalindeDesktop.windowLabel;");
        ASSERT_TRUE(page_label.ok()) << page_label.error();
        EXPECT_EQ(*page_label, std::string("\"") + label + "\"");
    }
}
