#include "support/gui_application.h"

#include <gtest/gtest.h>

namespace {

// The update dialog needs the widget application, and whichever test of the program runs first
// makes the application: it is made before any of them.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { rilo::test::EnsureGuiApplication(); }
};

[[maybe_unused]] ::testing::Environment* const kGuiEnvironment
    = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace
