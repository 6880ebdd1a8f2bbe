// The video chat's windows over a session with a recording stream: an offer of a peer rings in
// the set-up window, whose buttons refuse or pick up; the panel shows the camera and closes the
// call with its hang-up button.

#include "media/video_forms.h"

#include "core/jabber_session.h"
#include "media/vexa_udp_controller.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/panel_label.h"

#include "support/gui_session_fixture.h"
#include "support/loopback_udp.h"
#include "support/shown_text.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The real windows: the set-up window on its own, the panel in a page of its own.
class FormsHost : public TVideoHost {
public:
    explicit FormsHost(TSessionContext& context)
        : context_(context)
    {
    }
    TVideoConnectUi* OpenConnectWindow(TVideoChat& chat) override
    {
        // The window is made without a parent and held through a QPointer, so connect turns null
        // when the window is destroyed rather than dangling; the tests look it up afresh after
        // each Offer.
        connect = CreateDockable<TfrmVideoConnect>(context_, nullptr, chat);
        return connect;
    }
    TVideoPanelUi* OpenPanel(TVideoChat& chat) override
    {
        // One page is made on the first call and serves later panels as well. It is a bare widget
        // that the tests don't show, which is why visibility is asked with isVisibleTo.
        if (!page)
            page = std::make_unique<QWidget>();
        panel = new TfrmAudioVideo(chat, page.get());
        return panel;
    }
    // Page changes are kept in order, so a test can read the latest one with pages.last() after a
    // call has started or ended.
    void ShowVideoPage() override { pages << u"video"_s; }
    void ShowPageAfterVideo() override { pages << u"after"_s; }
    void Toast(const QString& text) override { toasts << text; }
    void BringMainWindowToFront() override { }

    std::unique_ptr<QWidget> page;
    QPointer<TfrmVideoConnect> connect;
    QPointer<TfrmAudioVideo> panel;
    QStringList pages;
    QStringList toasts;

private:
    TSessionContext& context_;
};

class VideoFormsTest : public test::GuiSessionFixture {
protected:
    void SetUp() override
    {
        // The order matters: the session has to be connected before the controller is built on its
        // context, and the chat needs the controller to exist before SetController takes its
        // address.
        GuiSessionFixture::SetUp();
        MakeConnectedSession();
        udp.emplace(context, TVexaUDPController::DefaultPort, test::LoopbackUdpOptions(clock));
        chat.emplace(context, cameras, host);
        chat->Codec().SetLibraryPath(
            QDir(QStringLiteral(RILO_PROGRAM_DIR)).filePath(QString::fromLatin1(XvidLibraryName)));
        chat->SetController(&*udp);
        // Whatever connecting put on the stream is dropped here, so that sent[0] in a test is the
        // first stanza the call itself caused.
        sent.clear();
    }
    void TearDown() override
    {
        // The chat was given a pointer to the controller, so it goes first, and both go before the
        // base fixture takes the session down.
        chat.reset();
        udp.reset();
        GuiSessionFixture::TearDown();
    }

    // Bob offers video; the set-up window rings.
    void Offer(const QString& id)
    {
        // Each offer gets a fresh task id in braces and capitals, while the stanza id comes from
        // the caller so that a test can find it again in the answer.
        const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        udp->HandleUdpNegotiation(*test::XmlFixture(
            uR"(<iq type="set" from="bob@example.net/pc" id="%1"><query xmlns="Vexa:iq:udp"><taskid>%2</taskid>)"
            uR"(<type>video</type><sync>false</sync><host>127.0.0.1:6000</host></query></iq>)"_s.arg(
                id, guid)));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(host.connect);
        ASSERT_TRUE(chat->Ringing());
    }

    // The cameras run on the fixture's manual clock, so a frame appears only when a test advances
    // it.
    TSyntheticVideoDevices cameras { clock.Source() };
    FormsHost host { context };
    std::optional<TVexaUDPController> udp;
    std::optional<TVideoChat> chat;
};

TEST_F(VideoFormsTest, TheRingingWindowsCloseButtonRefusesTheOffer)
{
    Offer(u"v1"_s);
    TfrmVideoConnect& form = *host.connect;
    EXPECT_EQ(form.lblStatus->text(), FormatLangStr(LangStr("P2P", "109"), { u"bob"_s }));
    EXPECT_TRUE(form.ibtPickup->isVisibleTo(&form));
    EXPECT_TRUE(form.ibtHangup->isVisibleTo(&form));
    EXPECT_EQ(form.labClose->text(), LangStr("P2P", "102_spbClose"));

    // The label stands for the close button beside it, which hangs up.
    ASSERT_TRUE(form.labClose->OnRelease);
    // From this click on the form reference is not touched again, because refusing closes the
    // window; the checks below ask the chat, the controller and the host instead.
    form.spbClose->OnClick();
    // Refusing sends exactly one stanza, the error answer with code 406, and frees the task that
    // the offer had created.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(uR"(type="error")"_s) && sent[0].contains(uR"(code="406")"_s))
        << sent[0].toStdString();
    EXPECT_FALSE(chat->Ringing());
    EXPECT_EQ(chat->ConnectWindow(), nullptr);
    EXPECT_EQ(udp->TaskCount(), 0);
    EXPECT_EQ(host.pages.last(), u"after"_s);
}

TEST_F(VideoFormsTest, TheCallersNameRingsAsItStandsNeverAsMarkup)
{
    const QString name = u"<i>x"_s;
    // Escaping keeps the roster stanza well formed: the name travels as &lt;i&gt;x and parses back
    // to <i>x. The push comes before the offer so that the name is known when the window rings. If
    // the label took it for markup, the tag would vanish from the shown text.
    Receive(u"<iq type='set' id='push'><query xmlns='jabber:iq:roster'><item jid='bob@example.net' name='"_s
        + name.toHtmlEscaped() + u"' subscription='both'/></query></iq>"_s);
    Offer(u"v1"_s);
    EXPECT_EQ(test::ShownText(*host.connect->lblStatus), FormatLangStr(LangStr("P2P", "109"), { name }));
}

TEST_F(VideoFormsTest, PickingUpOpensThePanelWhoseHangUpEndsTheCall)
{
    Offer(u"v2"_s);
    host.connect->ibtPickup->OnClick();
    ASSERT_TRUE(host.panel);
    EXPECT_TRUE(chat->VideoActive());
    EXPECT_TRUE(chat->VideoCodecOpen());
    EXPECT_EQ(chat->ConnectWindow(), nullptr);
    EXPECT_EQ(host.pages.last(), u"video"_s);
    // The acceptance, then this side's candidates.
    ASSERT_GE(sent.size(), 2);
    // The acceptance carries the offer's own id, v2, which ties it to the request, and it has to
    // leave before the candidates in sent[1].
    EXPECT_TRUE(sent[0].contains(uR"(type="result")"_s) && sent[0].contains(uR"(id="v2")"_s))
        << sent[0].toStdString();
    EXPECT_TRUE(sent[1].contains(u"<host>"_s)) << sent[1].toStdString();

    // The camera's frames show in the panel's small view.
    clock.Advance(TSyntheticFrameSource::FrameIntervalMs);
    EXPECT_EQ(host.panel->VideoCap->Frame().size(), QSize(TVideoChat::CameraWidth, TVideoChat::CameraHeight));
    EXPECT_TRUE(host.panel->VideoDisp->isVisibleTo(host.panel));

    // Clearing here makes the count below cover the hang-up alone: a single stanza holding both
    // the stop notice and its readable text.
    sent.clear();
    host.panel->ibtHangup->OnClick();
    EXPECT_FALSE(chat->VideoActive());
    EXPECT_FALSE(chat->VideoCodecOpen());
    EXPECT_EQ(chat->Panel(), nullptr);
    EXPECT_EQ(udp->TaskCount(), 0);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"videostop"_s) && sent[0].contains(LangStr("ChatWin", "027_msg")))
        << sent[0].toStdString();
    EXPECT_EQ(host.pages.last(), u"after"_s);
}

} // namespace
} // namespace rilo
