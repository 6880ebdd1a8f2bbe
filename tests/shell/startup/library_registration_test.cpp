/*
 * Loads a small test library through RegisterLibrary and reads from a log file whether its
 * registration export ran. Environment variables tell the library where to log and whether to
 * fail.
 */
#include "shell/startup/library_registration.h"

#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class LibraryRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Log() const { return dir.filePath(u"log"_s); }
    QByteArray Logged() const
    {
        QFile file(Log());
        // A log that was never written reads as empty, which is how a case shows that no export
        // ran.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    // Must stay below dir, because its initializer builds the log's path from that folder.
    test::ScopedEnv log { "RILO_TEST_REGISTRATION_LOG", QFile::encodeName(Log()) };
    test::ScopedEnv fails { "RILO_TEST_REGISTRATION_FAILS", std::nullopt };
    const QString library = QStringLiteral(RILO_REGISTRATION_LIBRARY);
};

TEST_F(LibraryRegistrationTest, CallsTheRegistrationExportOfTheLibrary)
{
    RegisterLibrary(library);
    // A repeated registration calls the export again.
    RegisterLibrary(library);
    EXPECT_EQ(Logged(), "registered\nregistered\n");
}

TEST_F(LibraryRegistrationTest, AFailingExportIsAFailure)
{
    fails.Set("1");
    EXPECT_THROW(RegisterLibrary(library), ERegistrationFailed);
    // The entry shows that the export ran and reported the failure itself, unlike a library that
    // could not be loaded.
    EXPECT_EQ(Logged(), "registered\n");
}

TEST_F(LibraryRegistrationTest, WhatCannotBeRegisteredIsAFailure)
{
    EXPECT_THROW(RegisterLibrary(dir.filePath(u"Brenvar.so"_s)), ERegistrationFailed);
    // A library without the export.
    EXPECT_THROW(
        RegisterLibrary(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Rilo/Dlls/Sendrol.so")), ERegistrationFailed);
    // Nothing is looked up along a search path.
    EXPECT_THROW(RegisterLibrary(QFileInfo(library).fileName()), ERegistrationFailed);
    EXPECT_EQ(Logged(), QByteArray());
}

} // namespace
} // namespace rilo
