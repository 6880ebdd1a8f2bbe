#pragma once

#include "shell/main_window/main_form.h"
#include "support/gui_session_fixture.h"
#include "text/language_strings.h"

#include <memory>

namespace rilo::test {

// A session with the active profile alice@example.net and the main window's view, which the
// test makes with MakeForm; the view (and the controllers it owns) goes before the session.
class MainFormFixture : public GuiSessionFixture {
protected:
    void SetUp() override
    {
        GuiSessionFixture::SetUp();
        MakeSession();
    }

    void TearDown() override
    {
        form.reset();
        GuiSessionFixture::TearDown();
    }

    TfrmRiloMain& MakeForm()
    {
        form = std::make_unique<TfrmRiloMain>(clock.Source());
        return *form;
    }

    std::unique_ptr<TfrmRiloMain> form;
};

} // namespace rilo::test
