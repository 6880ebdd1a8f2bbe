#pragma once

#include "support/event_loop.h"

#include <QApplication>

namespace rilo::test {

// The widget application that windows need, made once per test program; the tests of a
// program that makes widgets call this instead of EnsureApplication.
inline void EnsureGuiApplication()
{
    EnsureApplicationOf<QApplication>();
}

} // namespace rilo::test
