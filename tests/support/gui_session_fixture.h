#pragma once

#include "support/gui_application.h"
#include "support/session_fixture.h"
#include "text/language_strings.h"

namespace rilo::test {

// A session fixture in a GUI application, with the built-in language texts of the simplified
// Chinese code page loaded, as the windows need them.
class GuiSessionFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        SessionFixture::SetUp();
        LoadLanguageStrings(QString(), 936);
    }
};

} // namespace rilo::test
