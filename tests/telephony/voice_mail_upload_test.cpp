/*
 * Pins the voice mail upload down to exact bytes and strings, from the multipart form that carries
 * the recording to the notice that tells the recipient where it lies. The form tests share one
 * fixed local moment, because the boundary is derived from the time and the expected bytes would
 * otherwise change with each run. The upload, download and delete addresses come either from a
 * parsed service reply or from the built-in host, and the notice then appends the file name to the
 * last two.
 */
#include "telephony/leave_word_upload.h"

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "support/code_page_scope.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QDateTime kMoment(QDate(2026, 1, 31), QTime(9, 5, 7, 42));

TEST(VoiceMailUploadTest, BoundaryIsTwentySevenHyphensAndTheLocalTime)
{
    // After the hyphens come month, day, two-digit year, hour, minute, second and three-digit
    // milliseconds: 01 31 26 09 05 07 042.
    EXPECT_EQ(TMsMultiPartFormDataStream::MakeBoundary(kMoment),
        QByteArray("---------------------------013126090507042"));
    EXPECT_EQ(TMsMultiPartFormDataStream::MakeBoundary(QDateTime(QDate(2009, 12, 3), QTime(23, 59, 1, 999))),
        QByteArray("---------------------------120309235901999"));
}

TEST(VoiceMailUploadTest, FormBodyIsBuiltByteForByte)
{
    // The page must be set before the fields are added, since their text is converted to it: in
    // 936 the four Chinese characters become the eight bytes d3 ef to d1 d4 expected below.
    test::CodePageScope codePage(936);
    TMsMultiPartFormDataStream form(kMoment);
    form.AddFormField(u"PersonName"_s, u"100001002@127.0.0.1"_s);
    form.AddFormField(u"Description"_s, u"语音留言 100%s"_s);
    // The explicit length keeps the bytes after the zero; without it the array would end at
    // "RIFF". The CRLF and the two hyphens resemble a delimiter and must still pass through
    // unchanged.
    QByteArray bytes("RIFF\0\x01\r\n--x", 11);
    QBuffer file(&bytes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    form.AddStream(u"file"_s, u"{0A1B}.sqa"_s, u"*/*"_s, file);
    form.CloseBody();
    const QByteArray b = "---------------------------013126090507042";
    // A delimiter is CRLF, two more hyphens and the boundary, so the body itself starts with a
    // CRLF. The content type names the boundary without those two hyphens.
    const QByteArray part = "\r\n--" + b + "\r\n";
    const QByteArray expected = part
        + "Content-Disposition: form-data; name=\"PersonName\"\r\n\r\n100001002@127.0.0.1" + part
        + "Content-Disposition: form-data; name=\"Description\"\r\n\r\n\xd3\xef\xd2\xf4\xc1\xf4\xd1\xd4 100%s"
        + part + "Content-Disposition: form-data; name=\"file\"; filename=\"{0A1B}.sqa\"\r\n"
        + "Content-Length: 11\r\nContent-Type: */*\r\n\r\n" + bytes + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(form.Data(), expected);
    EXPECT_EQ(form.ContentType(), "multipart/form-data; boundary=" + b);
}

TEST(VoiceMailUploadTest, AddFileReadsTheFileAndRefusesAMissingOne)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"rec.sqa"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();
    TMsMultiPartFormDataStream form(kMoment);
    // A file that cannot be opened adds nothing, not even a part header, so the same form can
    // still take the next file.
    EXPECT_FALSE(form.AddFile(u"file"_s, dir.filePath(u"none.sqa"_s), u"x.sqa"_s, u"*/*"_s));
    EXPECT_TRUE(form.Data().isEmpty());
    EXPECT_TRUE(form.AddFile(u"file"_s, file.fileName(), u"x.sqa"_s, u"*/*"_s));
    EXPECT_TRUE(form.Data().endsWith("Content-Length: 10\r\nContent-Type: */*\r\n\r\n0123456789"));
}

TEST(VoiceMailUploadTest, ServiceReplyGivesTheAddressesOfThePickedChild)
{
    const auto reply = test::ParsedXml(u"<iq type='result'><query xmlns='c1:leaveword'><ping>a.example:81</ping>"
                             "<upload>/u</upload><download>/d?f=</download><delfile>/x?f=</delfile></query>"
                             "<query xmlns='c1:leaveword'><ping>b.example</ping><upload>/U</upload>"
                             "<download>/D?f=</download><delfile>/X?f=</delfile></query></iq>"_s);
    int offered = 0;
    const auto first = ParseLeaveWordReply(*reply, [&](int count) {
        offered = count;
        return 0;
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(offered, 2);
    EXPECT_EQ(first->Upload, u"http://a.example:81/u"_s);
    EXPECT_EQ(first->Download, u"http://a.example:81/d?f="_s);
    EXPECT_EQ(first->Delete, u"http://a.example:81/x?f="_s);
    const auto second = ParseLeaveWordReply(*reply, [](int) { return 1; });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Upload, u"http://b.example/U"_s);
}

TEST(VoiceMailUploadTest, ServiceReplyFailsWithoutResultOrWithAFieldMissing)
{
    const auto pick = [](int) { return 0; };
    // In order: an error reply with all fields present, a result without a query, a missing
    // delfile, and a complete first child beside a second one with an empty ping. The last fails
    // although index 0 is picked, so a broken child spoils the whole reply.
    for (const QString& xml :
        {
            u"<iq type='error'><query><ping>h</ping><upload>/u</upload><download>/d</download><delfile>/x</delfile></query></iq>"_s,
            u"<iq type='result'/>"_s,
            u"<iq type='result'><query><ping>h</ping><upload>/u</upload><download>/d</download></query></iq>"_s,
            u"<iq "
            u"type='result'><query><ping>h</ping><upload>/u</upload><download>/d</download><delfile>/x</"
            u"delfile></query>"
            "<query><ping></ping><upload>/u</upload><download>/d</download><delfile>/x</delfile></query></iq>"_s,
        })
        EXPECT_FALSE(ParseLeaveWordReply(*test::ParsedXml(xml), pick)) << xml.toStdString();
}

TEST(VoiceMailUploadTest, BuiltInAddressesUseTheServiceHost)
{
    const TLeaveWordAddresses addresses = BuiltInLeaveWordAddresses(u"127.0.0.28"_s);
    EXPECT_EQ(addresses.Upload, u"http://127.0.0.28/UnloadFile/fileupload"_s);
    EXPECT_EQ(addresses.Download, u"http://127.0.0.28/UnloadFile/Download?filename="_s);
    EXPECT_EQ(addresses.Delete, u"http://127.0.0.28/UnloadFile/Delete?filename="_s);
    EXPECT_EQ(DefaultVoiceMailHost(), u"127.0.0.28"_s);
}

TEST(VoiceMailUploadTest, NoticeTellsTheRecipientWhereTheFileLies)
{
    TLeaveWordNotice notice { u"100001002@127.0.0.1"_s, u"100001001@127.0.0.1"_s, u"{AB}.sqa"_s, 2450,
        u"2026/1/31"_s, BuiltInLeaveWordAddresses(u"127.0.0.28"_s) };
    // The recipient's address gets the resource "/Vexa", while the item carries the second address
    // unchanged. The file name goes straight behind "filename=", and the upload address stays out
    // of the notice.
    EXPECT_EQ(MakeLeaveWordNotice(u"jcl_7"_s, notice)->ToXml(),
        u"<iq id=\"jcl_7\" to=\"100001002@127.0.0.1/Vexa\" type=\"set\"><query xmlns=\"leaveword-temp\">"
        "<item jid=\"100001001@127.0.0.1\"><filename>{AB}.sqa</filename><filesize>2450</filesize>"
        "<senddate>2026/1/31</senddate><downurl>http://127.0.0.28/UnloadFile/Download?filename={AB}.sqa</"
        "downurl>"
        "<delfileurl>http://127.0.0.28/UnloadFile/Delete?filename={AB}.sqa</delfileurl><operation>add</"
        "operation>"
        "</item></query></iq>"_s);
}

} // namespace
} // namespace rilo
