// The registries of open profile and history windows.

#include "support/gui_application.h"
#include "ui/open_windows.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class OpenWindowsTest : public ::testing::Test {
protected:
    // Widgets cannot be created without an application object, so each test makes sure of it
    // first.
    void SetUp() override { test::EnsureGuiApplication(); }
};

TEST_F(OpenWindowsTest, FindsAWindowByAccountWithoutRegardToCase)
{
    TOpenWindows windows;
    QWidget profile;
    windows.AddProfileWindow(u"Bob01"_s, &profile);
    EXPECT_EQ(windows.FindProfileWindow(u"bob01"_s), &profile);
    // The registries are separate.
    EXPECT_EQ(windows.FindHistoryWindow(u"bob01"_s), nullptr);
    EXPECT_EQ(windows.FindProfileWindow(QString()), nullptr);
}

TEST_F(OpenWindowsTest, KeepsTheFirstWindowOfAnAccount)
{
    TOpenWindows windows;
    QWidget first;
    QWidget second;
    windows.AddHistoryWindow(u"bob"_s, &first);
    // The same account in other letter case counts as a duplicate and is ignored. Once the first
    // window is removed nothing is found, so the second was not kept in reserve.
    windows.AddHistoryWindow(u"BOB"_s, &second);
    EXPECT_EQ(windows.FindHistoryWindow(u"bob"_s), &first);
    EXPECT_EQ(windows.FHistoryWindows.Count(), 1);
    windows.RemoveHistoryWindow(&first);
    EXPECT_EQ(windows.FindHistoryWindow(u"bob"_s), nullptr);
}

TEST_F(OpenWindowsTest, AWindowThatWentIsNotFound)
{
    TOpenWindows windows;
    // Made on the heap so that it can be destroyed while still registered. The dead entry must not
    // be returned, nor block a new window for the same account.
    auto* window = new QWidget;
    windows.AddProfileWindow(u"bob"_s, window);
    delete window;
    EXPECT_EQ(windows.FindProfileWindow(u"bob"_s), nullptr);
    QWidget again;
    windows.AddProfileWindow(u"bob"_s, &again);
    EXPECT_EQ(windows.FindProfileWindow(u"bob"_s), &again);
}

TEST_F(OpenWindowsTest, OpeningAHistoryTwiceBringsTheFirstWindowBack)
{
    TOpenWindows windows;
    int made = 0;
    // Looks the account up before making a window, so a second opening returns the existing one
    // and leaves the counter at 1.
    auto open = [&](const QString& account) {
        if (QWidget* found = windows.FindHistoryWindow(account)) {
            BringBack(*found);
            return found;
        }
        auto* window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        ++made;
        windows.AddHistoryWindow(account, window);
        window->show();
        return window;
    };
    QWidget* first = open(u"bob"_s);
    // Minimised first, so that the second opening has a state for BringBack to undo.
    first->showMinimized();
    EXPECT_EQ(open(u"bob"_s), first);
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(first->isMinimized());
    delete first;
}

} // namespace
} // namespace rilo
