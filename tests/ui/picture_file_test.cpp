#include "ui/picture_file.h"

#include "support/gui_application.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using rilo::ReadPictureFile;

// Every built-in picture reads exactly as Qt's own reader gives it.
TEST(PictureFile, BuiltInPicturesReadAsQtReadsThem)
{
    rilo::test::EnsureGuiApplication();
    int count = 0;
    QDirIterator it(QStringLiteral(":/pictures"), QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!it.fileInfo().isFile())
            continue;
        ++count;
        const QImage expected(file);
        ASSERT_FALSE(expected.isNull()) << file.toStdString();
        EXPECT_EQ(ReadPictureFile(file), expected) << file.toStdString();
        EXPECT_EQ(rilo::ReadPixmapFile(file).toImage(), QPixmap(file).toImage()) << file.toStdString();
    }
    EXPECT_GT(count, 20);
}

// A picture whose suffix lies about its content, or that has none, is still read by content;
// a missing or broken file reads as nothing.
TEST(PictureFile, ContentDecidesWhereTheSuffixDoesNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(qRgb(10, 120, 240));
    const struct {
        const char* name;
        const char* format;
    } cases[] = { { "plain.png", "PNG" }, { "jpeg_named.png", "JPG" }, { "gif_named.png", "GIF" },
        { "no_suffix", "PNG" }, { "upper.PNG", "PNG" }, { "real.jpg", "JPG" } };
    for (const auto& c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        if (QByteArray(c.format) == "GIF") {
            // Qt writes no GIF: a 1x1 one by hand.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QByteArray::fromHex("47494638396101000100800000ff000000000021f90401000000002c00000000010001000002024401003b"));
        } else {
            ASSERT_TRUE(picture.save(file, c.format)) << c.name;
        }
        const QImage read = ReadPictureFile(file);
        ASSERT_FALSE(read.isNull()) << c.name;
        EXPECT_EQ(read, QImage(file)) << c.name;
    }
    EXPECT_TRUE(ReadPictureFile(dir.filePath(QStringLiteral("missing.png"))).isNull());
    QFile broken(dir.filePath(QStringLiteral("broken.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    EXPECT_TRUE(ReadPictureFile(broken.fileName()).isNull());
}

// While a prefetch lives, the first reading of each of its files gives the picture it decoded;
// later readings, and files it does not hold, read the file as it is then.
TEST(PictureFile, PrefetchServesEachFileOnceThenTheFileIsReadAgain)
{
    rilo::test::EnsureGuiApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString changing = dir.filePath(QStringLiteral("changing.png"));
    QImage before(6, 4, QImage::Format_RGB32);
    before.fill(qRgb(200, 10, 10));
    ASSERT_TRUE(before.save(changing));
    const QString builtIn = QStringLiteral(":/pictures/lists/ImgLst24b.png");
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    const QString other = QStringLiteral(":/pictures/lists/imglst16.png");

    rilo::TPicturePrefetch prefetch({ changing, builtIn, missing, changing });
    EXPECT_EQ(ReadPictureFile(builtIn), QImage(builtIn));
    EXPECT_TRUE(ReadPictureFile(missing).isNull());
    EXPECT_FALSE(prefetch.Take(other).has_value());
    EXPECT_EQ(ReadPictureFile(other), QImage(other));

    // Decoded before the file changed: the first reading gives that picture, the next the new one.
    const std::optional<QImage> first = prefetch.Take(changing);
    ASSERT_TRUE(first.has_value());
    QImage after(6, 4, QImage::Format_RGB32);
    after.fill(qRgb(10, 200, 10));
    ASSERT_TRUE(after.save(changing));
    EXPECT_EQ(first->convertToFormat(QImage::Format_RGB32), before);
    EXPECT_FALSE(prefetch.Take(changing).has_value());
    EXPECT_EQ(ReadPictureFile(changing).convertToFormat(QImage::Format_RGB32), after);
    EXPECT_FALSE(prefetch.Take(builtIn).has_value());
}

} // namespace
