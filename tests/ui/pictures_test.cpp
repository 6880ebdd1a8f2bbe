/*
 * Compares the pictures linked into the program, and the portraits laid out in its folder, with a
 * written index in both directions. ListedPictures turns the index into a map from path to size
 * and cell size; one test loads what the map names, the other looks up what is really there. Both
 * gather their findings in a list of errors and fail once at the end, so a single run shows every
 * mismatch found. The last test does not use the index and checks the pixels of a fixed set of
 * corner pictures.
 */
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>

namespace {

struct TListedPicture {
    // Stays invalid when the size column cannot be parsed; the row is kept all the same.
    QSize size;
    QSize cell; // invalid for a single picture
};

QSize ParseSize(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)x(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    // " 320x16 " gives 320 by 16, while "320 x 16" or an empty text gives a default QSize, which
    // is invalid. Callers tell failure by isValid().
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

// The rows "| `:/pictures/...` | WxH | cell WxH or empty | what it shows |" of the picture index;
// rows of "Face/..." name portraits in the program folder.
std::map<QString, TListedPicture> ListedPictures(QStringList* errors)
{
    std::map<QString, TListedPicture> listed;
    QFile file(QStringLiteral(RILO_PICTURES_INDEX));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // An unreadable index gives an error and an empty map, so the tests fail with this message
        // among their errors.
        errors->append(QStringLiteral("cannot read ") + file.fileName());
        return listed;
    }
    // Matches only rows with the path in backquotes and a closing bar after the third column, so
    // headings, separators and prose are passed over. "| `:/pictures/a.png` | 64x16 | 16x16 |"
    // yields the path, " 64x16 " and " 16x16 "; ParseSize trims the blanks.
    static const QRegularExpression row(
        QStringLiteral("^\\|\\s*`(:/pictures/[^`]+|Face/[^`]+)`\\s*\\|([^|]*)\\|([^|]*)\\|"));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        if (!match.hasMatch())
            continue;
        const QString path = match.captured(1);
        TListedPicture picture { ParseSize(match.captured(2)), ParseSize(match.captured(3)) };
        if (!picture.size.isValid())
            errors->append(path + QStringLiteral(": no size in the index"));
        // An empty cell column is the normal form for a single picture, so only text that fails to
        // parse is an error.
        if (!match.captured(3).trimmed().isEmpty() && !picture.cell.isValid())
            errors->append(path + QStringLiteral(": unreadable cell size in the index"));
        // emplace leaves an existing entry alone, so the first of two rows counts and the second
        // is reported.
        if (!listed.emplace(path, picture).second)
            errors->append(path + QStringLiteral(": listed twice"));
    }
    return listed;
}

QString ProgramFile(const QString& path)
{
    return QStringLiteral(RILO_BUILT_PROGRAM_DIR "/") + path;
}

TEST(BuiltInPicturesTest, EveryIndexedPictureLoadsWithItsStatedSizeAndCells)
{
    QStringList errors;
    const auto listed = ListedPictures(&errors);
    // Keeps the test from passing on an index that is nearly empty or whose rows no longer match
    // the pattern.
    EXPECT_GE(listed.size(), 18u) << "the index lists too few pictures";
    for (const auto& [path, picture] : listed) {
        // A leading colon marks a Qt resource path; the other entries are files in the built
        // program's folder.
        const QImage image(path.startsWith(QLatin1Char(':')) ? path : ProgramFile(path));
        if (image.isNull()) {
            errors.append(path + QStringLiteral(": missing or unreadable"));
            continue;
        }
        if (image.size() != picture.size)
            errors.append(QStringLiteral("%1: %2x%3, the index says %4x%5")
                              .arg(path)
                              .arg(image.width())
                              .arg(image.height())
                              .arg(picture.size.width())
                              .arg(picture.size.height()));
        if (!picture.cell.isValid())
            continue;
        // The cells must lie in a single row: a strip of 320x16 with 16x16 cells holds 20, while a
        // width of 330 would leave 10 pixels over.
        if (picture.cell.height() != picture.size.height()
            || picture.size.width() % picture.cell.width() != 0)
            errors.append(path + QStringLiteral(": the strip is not a row of whole cells"));
        // Reads the text stored under the key "cell" in the picture file itself. If there is none,
        // the parsed size is invalid and so differs from the index.
        const QSize stored = ParseSize(image.text(QStringLiteral("cell")));
        if (stored != picture.cell)
            errors.append(path + QStringLiteral(": the picture's own cell size differs from the index"));
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST(BuiltInPicturesTest, EveryBuiltInPictureIsInTheIndex)
{
    QStringList errors;
    const auto listed = ListedPictures(&errors);
    int found = 0;
    for (QDirIterator it(QStringLiteral(":/pictures"), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        ++found;
        if (!listed.count(path))
            errors.append(path + QStringLiteral(": not in the index"));
    }
    // Without any resources the loop above finds nothing to complain about, so the count is
    // checked separately.
    EXPECT_GT(found, 0) << "no built-in pictures linked in";
    const QStringList faces = QDir(ProgramFile(QStringLiteral("Face"))).entryList(QDir::Files);
    EXPECT_TRUE(faces.contains(QStringLiteral("06.jpg"))) << "the default portrait is not laid out";
    for (const QString& face : faces) {
        // Portraits are listed under their path relative to the program folder, so the prefix is
        // put back before the lookup.
        if (!listed.count(QStringLiteral("Face/") + face))
            errors.append(QStringLiteral("Face/") + face + QStringLiteral(": not in the index"));
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// The corner pictures shape their windows by the key colour: the outer corner must be exactly
// magenta, the inner corner must not, and no pixel may be half transparent (it would neither be cut
// away nor drawn as it looks).
TEST(BuiltInPicturesTest, CornerPicturesCarryTheExactKeyColourOutsideTheCurve)
{
    // qRgb sets alpha to 255, so the comparison with a pixel also demands that it is opaque.
    const QRgb key = qRgb(255, 0, 255);
    struct TCorner {
        const char* path;
        bool right;
        bool bottom;
    };
    const TCorner corners[] = {
        { ":/pictures/riser/corner_lt.png", false, false },
        { ":/pictures/riser/corner_rt.png", true, false },
        { ":/pictures/riser/corner_rb.png", true, true },
        { ":/pictures/riser/corner_lb.png", false, true },
        { ":/pictures/frame/FramLeftTopCorner.png", false, false },
        { ":/pictures/frame/FramRightTopCorner.png", true, false },
        { ":/pictures/frame/FramRightBottomCorner.png", true, true },
        { ":/pictures/frame/FramLeftBottomCorner.png", false, true },
    };
    for (const TCorner& corner : corners) {
        SCOPED_TRACE(corner.path);
        // One format for all files makes the pixel values comparable. A picture that failed to
        // load stays null through the conversion and is caught by the next check.
        const QImage image = QImage(QString::fromLatin1(corner.path)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        const int outerX = corner.right ? image.width() - 1 : 0;
        const int outerY = corner.bottom ? image.height() - 1 : 0;
        EXPECT_EQ(image.pixel(outerX, outerY), key);
        // Mirrors the outer corner to the opposite one: in an 8x8 right top picture the outer
        // pixel is (7, 0) and the inner one (0, 7).
        EXPECT_NE(image.pixel(image.width() - 1 - outerX, image.height() - 1 - outerY), key);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                EXPECT_EQ(qAlpha(image.pixel(x, y)), 255) << "at " << x << "," << y;
    }
}

} // namespace
