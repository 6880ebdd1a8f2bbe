#pragma once

// A program folder with its skins root, the language file of code page 936 (so that the
// toasts carry their texts), a home and trash of the test's own, and skin packages written by
// the project's generator.

#include "platform/system_text.h"
#include "shell/preferences/skin_package.h"
#include "support/code_page_scope.h"
#include "support/pref_fixture.h"
#include "support/recording_services.h"
#include "support/test_files.h"
#include "text/language_strings.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QSet>

namespace rilo::test {

class SkinPackageFixture : public PrefFixture {
protected:
    void SetUp() override
    {
        PrefFixture::SetUp();
        ASSERT_TRUE(
            WriteBytes(dir.filePath(QStringLiteral("lang/Language/lanchs.ini")), LanguageFileBytes(936)));
        LoadLanguageStrings(dir.filePath(QStringLiteral("lang")) + u'/', 936);
        skinsRoot = programFolder + QStringLiteral("Rilo/Skins/");
        ASSERT_TRUE(QDir().mkpath(skinsRoot));
        sources = dir.filePath(QStringLiteral("sources")) + u'/';
        // The user's data home, where the trash is.
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
    }

    void TearDown() override
    {
        FreeLanguageStrings();
        PrefFixture::TearDown();
    }

    static QString BadPackageText() { return LangStr("Options", "1332_fac"); }

    // A picture of the preview's size with some detail, larger than one inflate block.
    static QByteArray PreviewBytes(QRgb colour)
    {
        QImage image(233, 273, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, (x * y) % 7 ? colour : qRgb(x % 256, y % 256, (x + y) % 256));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        return bytes;
    }

    // A skin folder below the sources: "SkinName.txt" of the lines (CR LF, system code page),
    // the preview named by line 2 and a main-window picture.
    QString MakeSkinSource(const QString& folder, const QStringList& lines, QRgb colour = qRgb(40, 90, 200))
    {
        const QString path = sources + folder + u'/';
        QString text;
        for (const QString& line : lines)
            text += line + QStringLiteral("\r\n");
        EXPECT_TRUE(WriteBytes(path + QStringLiteral("SkinName.txt"), WideToAnsi(text)));
        if (lines.size() > 1) {
            EXPECT_TRUE(WriteBytes(path + lines.at(1), PreviewBytes(colour)));
        }
        EXPECT_TRUE(WriteBytes(path + QStringLiteral("MainForm/Menu1.bmp"), PreviewBytes(qRgb(200, 0, 0))));
        return path;
    }

    // Runs the generator; the package's path.
    QString MakePackage(const QString& name, const QString& folder, const QStringList& entries = {})
    {
        const QString output = sources + name;
        QStringList args;
        for (const QString& entry : entries)
            args << QStringLiteral("--entry") << entry;
        args << output;
        if (!folder.isEmpty())
            args << folder;
        QProcess generator;
        generator.start(QStringLiteral(RILO_MAKE_SKIN_PACKAGE), args);
        EXPECT_TRUE(generator.waitForFinished(60000));
        EXPECT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
        return output;
    }

    // A package of a good blue skin under the file name.
    QString MakeBluePackage(const QString& name = QStringLiteral("Blue.qsk"))
    {
        return MakePackage(name,
            MakeSkinSource(QStringLiteral("Blue"),
                { QStringLiteral("蓝色"), QStringLiteral("preview.bmp"), QStringLiteral("false"),
                    QStringLiteral("藍色") }));
    }

    // Every file and folder below the test's folder except the sources.
    QSet<QString> Snapshot() const
    {
        QSet<QString> paths;
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.startsWith(sources))
                paths.insert(path);
        }
        return paths;
    }

    CodePageScope codePage { 936 };
    RecordingUi ui;
    QString skinsRoot;
    QString sources;
    ScopedEnv home { "HOME", QFile::encodeName(dir.path()) };
};

} // namespace rilo::test
