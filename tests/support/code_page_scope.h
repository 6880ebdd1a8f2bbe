#pragma once

#include "platform/system_text.h"

#include <gtest/gtest.h>

namespace rilo::test {

// Sets the process code page for a scope and puts the previous one back.
class CodePageScope {
public:
    explicit CodePageScope(int codePage) : saved_(SystemCodePage()) { SetSystemCodePage(codePage); }
    ~CodePageScope() { SetSystemCodePage(saved_); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;

private:
    int saved_;
};

// Tests that run under code page 936 unless they change it.
class Cp936Test : public ::testing::Test {
private:
    CodePageScope codePage_{936};
};

} // namespace rilo::test
