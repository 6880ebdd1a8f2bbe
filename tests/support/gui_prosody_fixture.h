#pragma once

#include "support/gui_application.h"
#include "support/prosody_fixture.h"
#include "text/language_strings.h"

#include <QString>

namespace rilo::test {

// Clients of the test Prosody whose windows the test opens: the widget application and the
// program's built-in texts come first.
class GuiProsodyClientTest : public ProsodyClientTest {
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
    }
};

} // namespace rilo::test
