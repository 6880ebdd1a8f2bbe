#include "shell/web/web_pane.h"

#include "core/config_binding.h"
#include "core/jabber_profile.h"
#include "core/jabber_session.h"
#include "shell/main_window/main_form.h"
#include "shell/web/web_browser.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/public_function.h"
#include "ui/qe_utils.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QUrlQuery>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace rilo {

const QString TWebPane::kVersionText = u"Rilo-2.00.2405-Beta"_s;

namespace {

constexpr int kTabWidth = 87;
constexpr int kTabHeight = 26;
constexpr int kScrollStep = 15;

// One row of the fixed strip. Left and LabelLeft are both measured from the strip's left edge, not
// from each other, and exactly one of Caption and CaptionKey is set in the table below.
struct TFixedTab {
    int Kind;
    const char16_t* Button;
    const char16_t* Label;
    // The built-in caption, or the key of the caption's language string in RiloMain.
    const char16_t* Caption;
    const char* CaptionKey;
    int Left;
    int LabelLeft;
    void (TWebPane::*Select)();
};

// The fixed tabs of the strip; the phone book's stays hidden. The language table names no
// caption for the two site tabs: theirs are built in.
const TFixedTab kFixedTabs[] = {
    { TWebPane::kHome, u"imbFirstPage", u"Label1", u"首页", nullptr, 0, 26, &TWebPane::imbFirstPageClick },
    { TWebPane::kTelbook, u"imbTelbook", u"Label5", u"电话本", nullptr, 0, 20, &TWebPane::imbTelbookClick },
    { TWebPane::kCard, u"imbVcard", u"Label6", u"卡业务", nullptr, 87, 108, &TWebPane::imbVcardClick },
    { TWebPane::kVoiceMail, u"imbleavemsg", u"lblleavemsg", u"留言", nullptr, 174, 195, &TWebPane::imbleavemsgClick },
    { TWebPane::kSiteA, u"imbSiteA", u"lblSiteA", u"资讯", nullptr, 261, 284, &TWebPane::SelectSiteTabA },
    { TWebPane::kSiteB, u"imbSiteB", u"lblSiteB", u"社区", nullptr, 348, 374, &TWebPane::SelectSiteTabB },
    { TWebPane::kBlog, u"imbBlog", u"lblBlog", nullptr, "105_msg", 435, 444, &TWebPane::SelectBlogTab },
};

// The notebook page of each kind; none for kind 8.
QString PageName(int kind)
{
    // The position in this array is the kind's number, so the order must follow the kind
    // constants. The names are also the object names by which ShowPage and MakeBrowser find the
    // pages.
    static const char16_t* const names[TWebPane::kKinds]
        = { u"", u"home", u"telbook", u"vCard", u"regist", u"custom", u"blog", u"audio", u"", u"siteA", u"siteB" };
    return kind > 0 && kind < TWebPane::kKinds ? QString::fromUtf16(names[kind]) : QString();
}

// An address as a person types it: one without a scheme ("www.example.com", "host:8080/page")
// is a web address; one with a scheme stays as it is.
QUrl WebAddress(const QString& text)
{
    const QUrl url(text);
    const QUrl web(u"http://"_s + text);
    // "host:8080" reads as the scheme "host" followed by a path.
    if (url.isValid() && !url.scheme().isEmpty() && web.port() < 0)
        return url;
    return web.isValid() && !web.host().isEmpty() ? web : url;
}

// The first three letters exactly "ftp" or "FTP".
bool IsFtpAddress(const QString& text)
{
    const QString head = text.left(3);
    return head == u"ftp"_s || head == u"FTP"_s;
}

// Gives a tab its four states. Image 3 serves both for the mouse being over a tab and for the
// current tab, image 0 for an idle one; the rest of the code passes these two numbers to
// ShowImage.
void SetTabImages(TImageButton* button, TImageList& list)
{
    button->SetImageList(&list);
    button->SetMouseLeaveImageIndex(0);
    button->SetEnableFalseImagIndex(1);
    button->SetMouseDownImageIndex(2);
    button->SetMouseEnterImageIndex(3);
    button->setCursor(Qt::PointingHandCursor);
}

QLabel* TabLabel(QWidget* parent, const QString& name, const QString& caption, int left, int width)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    // Plain text matters for the custom tab, whose label later receives the title of whatever page
    // is loaded: markup in a title must not be rendered.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    SetTextColour(*label, QColor(0x1d3f73), true);
    label->setCursor(Qt::PointingHandCursor);
    label->setGeometry(left, 0, width, kTabHeight);
    label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    return label;
}

// Forwards a label's mouse to the tab button it lies on, as the label's handlers do.
class TTabLabelMouse : public QObject {
public:
    TTabLabelMouse(TImageButton* button, std::function<void()> click, QObject* parent)
        : QObject(parent)
        , button_(button)
        , click_(std::move(click))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Enter and leave are passed on and left to the label as well, while press and release are
        // consumed here. The click runs on release, after the button has gone back to its
        // mouse-over image.
        switch (event->type()) {
        case QEvent::Enter:
            button_->MouseEnter();
            break;
        case QEvent::Leave:
            button_->MouseLeave();
            break;
        case QEvent::MouseButtonPress:
            button_->LeftButtonDown();
            return true;
        case QEvent::MouseButtonRelease:
            button_->ShowImage(button_->MouseEnterImageIndex());
            if (click_)
                click_();
            return true;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<TImageButton> button_;
    std::function<void()> click_;
};

// The address box's keys and the wheel of the voice-mail page's grid.
class TEventHook : public QObject {
public:
    // Wraps a function as an event filter, so that a few lines of handling need no class of their
    // own. The hook's result is the filter's: true stops the event, false lets the watched widget
    // have it.
    TEventHook(std::function<bool(QEvent*)> hook, QObject* parent)
        : QObject(parent)
        , hook_(std::move(hook))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return hook_(event); }

private:
    std::function<bool(QEvent*)> hook_;
};

} // namespace

TWebPane::TWebPane(TfrmRiloMain& form, TJabberSession& session, TConfigBinding& config, TWebBrowserFactory& browsers,
    TWebPaneServices& services)
    : form_(form)
    , session_(session)
    , config_(config)
    , factory_(browsers)
    , services_(services)
{
    // The widgets come first: the lines below use URLs, and OpenWebPane needs the "home" page to
    // put its browser in.
    BuildTabs();
    BuildAddressRow();
    BuildPages();

    form_.btnWebBack->OnClick = [this] { btnWebBackClick(); };
    form_.btnWebForward->OnClick = [this] { btnWebForwardClick(); };
    form_.btnWebStop->OnClick = [this] { btnWebStopClick(); };
    form_.btnWebRefresh->OnClick = [this] { btnWebRefreshClick(); };
    form_.btnWebHome->OnClick = [this] { btnWebHomeClick(); };
    form_.btnWebHelp->OnClick = [this] { btnWebHelpClick(); };
    form_.btnWebTelBook->OnClick = [this] { imbTelbookClick(); };
    form_.btnWebMessage->OnClick = [this] { btnWebMessageClick(); };
    form_.btnWebLeaveWord->OnClick = [this] { imbleavemsgClick(); };
    form_.btnWebPageClose->OnClick = [this] { btnWebPageCloseClick(); };
    // The left arrow raises the strip's index, which hides buttons at the front and moves the rest
    // left; the right arrow brings them back.
    form_.btnWebLeftMove->OnClick = [this] { ScrollWebToolbar(+1); };
    form_.btnWebRightMove->OnClick = [this] { ScrollWebToolbar(-1); };
    form_.AdvPanel11->installEventFilter(new TEventHook(
        [this](QEvent* event) {
            if (event->type() == QEvent::Resize)
                UpdateWebToolbarArrows();
            return false;
        },
        form_.AdvPanel11));
    // Alt+D goes to the address box; Alt with an arrow goes back or forward.
    auto* shortcutAltd = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_D), &form_);
    shortcutAltd->setObjectName(u"shortcutAltd"_s);
    QObject::connect(shortcutAltd, &QShortcut::activated, URLs, [this] { URLs->setFocus(); });
    form_.installEventFilter(new TEventHook(
        [this](QEvent* event) {
            // ShortcutOverride always yields false here, so the key goes on to be offered as a
            // shortcut or as an ordinary key press; only the key press itself is acted on.
            if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
                return event->type() == QEvent::KeyPress && FormKeyDown(*static_cast<QKeyEvent*>(event));
            return false;
        },
        &form_));

    OpenWebPane(WelcomeUrl());
    ShowAddress(WelcomeUrl());
    // As the window is first shown: nothing to go back or forward to, the stand-in page, site A
    // not opened, the home tab highlighted.
    SetBackForward(false, false);
    ShowPage(u"defaultpage"_s);
    pageUrl_[kSiteA] = u"about:blank"_s;
    tabs_[kHome]->ShowImage(3);
    // The voice mail is the logged-in account's: its button waits for the login.
    EnableVoiceMailButton(false);
}

TWebPane::~TWebPane()
{
    // The browsers live in the window's pages, which may outlive the pane: none of them may call
    // into it once it is gone.
    for (const QPointer<TWebBrowser>& browser : browsers_) {
        // A QPointer is null when no browser was made or when the page has already deleted it.
        if (!browser)
            continue;
        browser->OnBeforeNavigate = nullptr;
        browser->OnNavigateComplete = nullptr;
        browser->OnCommandStateChange = nullptr;
        browser->OnDocumentComplete = nullptr;
    }
}

// ---- building ----

void TWebPane::BuildTabs()
{
    for (const TFixedTab& tab : kFixedTabs) {
        auto* button = new TImageButton(form_.Panel2);
        button->setObjectName(QString::fromUtf16(tab.Button));
        SetTabImages(button, form_.ilsWebPageTitle);
        button->setGeometry(tab.Left, 0, kTabWidth, kTabHeight);
        button->ShowImage(0);
        const int kind = tab.Kind;
        const auto select = tab.Select;
        // The same function serves the button and its label, so a click on the caption does just
        // what a click beside it does.
        const std::function<void()> click = [this, select] { (this->*select)(); };
        button->OnClick = click;
        // The current tab stays highlighted when the mouse leaves it.
        button->OnMouseLeave = [this, button, kind] {
            if (currentKind_ == kind)
                button->ShowImage(3);
        };
        const QString caption
            = tab.CaptionKey ? LangStr("RiloMain", tab.CaptionKey) : QString::fromUtf16(tab.Caption);
        // The width runs from the label's start to the tab's right edge: the card tab starts at 87
        // and its label at 108, which leaves 87 - 21 = 66.
        QLabel* label = TabLabel(form_.Panel2, QString::fromUtf16(tab.Label), caption, tab.LabelLeft,
            kTabWidth - (tab.LabelLeft - tab.Left));
        label->installEventFilter(new TTabLabelMouse(button, click, label));
        tabs_[kind] = button;
        tabLabels_[kind] = label;
        // The phone book's tab is never shown.
        button->setVisible(kind != kTelbook);
        label->setVisible(kind != kTelbook);
    }
    // New child widgets are stacked on top, so the panel has to be raised again after the tabs are
    // made; CreateRunTimeTab does the same.
    form_.AdvPanel15->raise();
}

void TWebPane::BuildAddressRow()
{
    Label4 = new QLabel(u"地址"_s, form_.panWebAddress);
    Label4->setObjectName(u"Label4"_s);
    Label4->setAttribute(Qt::WA_TranslucentBackground);
    URLs = new QComboBox(form_.panWebAddress);
    URLs->setObjectName(u"URLs"_s);
    URLs->setEditable(true);
    URLs->setMaxVisibleItems(5);
    // The combo box adds nothing by itself: RecordVisit fills the list, with no duplicates and the
    // latest address on top.
    URLs->setInsertPolicy(QComboBox::NoInsert);
    auto* row = new QHBoxLayout(form_.panWebAddress);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    row->addWidget(Label4);
    row->addWidget(URLs, 1);

    // In an editable combo box the typed keys go to the inner line edit, so the filter sits there
    // and not on the box.
    URLs->lineEdit()->installEventFilter(new TEventHook(
        [this](QEvent* event) {
            if (event->type() != QEvent::KeyPress)
                return false;
            const int key = static_cast<QKeyEvent*>(event)->key();
            URLsKeyDown(key);
            // Enter is the box's own: the combo box does not act on it again.
            return key == Qt::Key_Return || key == Qt::Key_Enter;
        },
        URLs));
    URLs->view()->installEventFilter(new TEventHook(
        [this](QEvent* event) {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Up || key == Qt::Key_Down) {
                    // An arrow key in the open list marks the next activation as a mere selection;
                    // URLsClick skips it once and clears the mark.
                    addressKeyPressed_ = false;
                    addressKeySelect_ = true;
                }
            }
            return false;
        },
        URLs));
    QObject::connect(URLs, &QComboBox::activated, URLs, [this](int) { URLsClick(); });
}

void TWebPane::BuildPages()
{
    QStackedWidget* notebook = form_.nbweb;
    auto page = [notebook](const QString& name) {
        auto* widget = new QWidget(notebook);
        widget->setObjectName(name);
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        notebook->addWidget(widget);
        return widget;
    };
    QWidget* standIn = page(u"defaultpage"_s);
    auto* loading = new QLabel(u"正在打开页面……"_s, standIn);
    loading->setObjectName(u"imgDefaultPage"_s);
    loading->setAlignment(Qt::AlignCenter);
    SetTextColour(*loading, QColor(0x5a7db0));
    standIn->layout()->addWidget(loading);
    // Kinds with an empty name get no page, so nothing may be looked up or put in one for them.
    for (int kind = kHome; kind < kKinds; ++kind)
        if (!PageName(kind).isEmpty())
            page(PageName(kind));
    Panel1 = notebook->findChild<QWidget*>(u"home"_s);
    Panel1->setObjectName(u"home"_s);

    // The voice-mail page: a viewport over the content with a scroll bar.
    QWidget* audio = notebook->findChild<QWidget*>(u"audio"_s);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    static_cast<QVBoxLayout*>(audio->layout())->addLayout(row, 1);
    AdvPanel5 = new QWidget(audio);
    AdvPanel5->setObjectName(u"AdvPanel5"_s);
    ScrollBar1 = new QScrollBar(Qt::Vertical, audio);
    ScrollBar1->setObjectName(u"ScrollBar1"_s);
    ScrollBar1->setSingleStep(kScrollStep);
    ScrollBar1->hide();
    row->addWidget(AdvPanel5, 1);
    row->addWidget(ScrollBar1);
    // The content is a plain child without a layout in AdvPanel5, because it is scrolled by moving
    // it; a layout would put it back in place.
    panScrllBar = new QWidget(AdvPanel5);
    panScrllBar->setObjectName(u"panScrllBar"_s);
    auto* content = new QVBoxLayout(panScrllBar);
    content->setContentsMargins(0, 0, 0, 0);
    panShowAudioWord = new QWidget(panScrllBar);
    panShowAudioWord->setObjectName(u"panShowAudioWord"_s);
    panShowRecordWord = new QWidget(panScrllBar);
    panShowRecordWord->setObjectName(u"panShowRecordWord"_s);
    content->addWidget(panShowAudioWord);
    content->addWidget(panShowRecordWord);
    StringGrid1 = new QWidget(AdvPanel5);
    StringGrid1->setObjectName(u"StringGrid1"_s);
    // One pixel is enough: the widget takes the focus for the voice-mail page and turns the wheel
    // events it receives into scroll steps.
    StringGrid1->setGeometry(0, 0, 1, 1);
    StringGrid1->setFocusPolicy(Qt::StrongFocus);
    StringGrid1->installEventFilter(new TEventHook(
        [this](QEvent* event) {
            if (event->type() != QEvent::Wheel)
                return false;
            // WMWebScroll takes 1 for up and another value for down.
            WMWebScroll(static_cast<QWheelEvent*>(event)->angleDelta().y() > 0 ? 1 : 2);
            return true;
        },
        StringGrid1));
    AdvPanel5->installEventFilter(new TEventHook(
        [this](QEvent* event) {
            if (event->type() == QEvent::Resize)
                ViewportResized();
            else if (event->type() == QEvent::MouseButtonPress)
                StringGrid1->setFocus();
            return false;
        },
        AdvPanel5));
    QObject::connect(ScrollBar1, &QScrollBar::valueChanged, ScrollBar1, [this](int position) {
        // The bar's value is the number of pixels hidden above the viewport, so the content sits
        // at its negative: value 60 puts it at y = -60.
        panScrllBar->move(panScrllBar->x(), -position);
        StringGrid1->setFocus();
    });
}

// ---- pages and browsers ----

void TWebPane::ShowPage(const QString& name)
{
    // Looks the page up by object name, ignoring case. A name that matches no page leaves the
    // current one in place.
    for (int i = 0; i < form_.nbweb->count(); ++i) {
        QWidget* page = form_.nbweb->widget(i);
        if (page->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            form_.nbweb->setCurrentWidget(page);
            return;
        }
    }
}

QString TWebPane::ShownPage() const
{
    QWidget* page = form_.nbweb->currentWidget();
    return page ? page->objectName() : QString();
}

TWebBrowser* TWebPane::MakeBrowser(int kind)
{
    // Returns the kind's browser, making it on first use, so a tab keeps its page while others are
    // shown. The kind must be one with a page, since the page is used without a check.
    if (browsers_[kind])
        return browsers_[kind];
    QWidget* page = form_.nbweb->findChild<QWidget*>(PageName(kind), Qt::FindDirectChildrenOnly);
    TWebBrowser* browser = factory_.CreateBrowser(page);
    // No browser where the engine cannot run: the tab keeps its stand-in page.
    if (!browser)
        return nullptr;
    browser->setObjectName(kind == kHome ? u"HomeBrowser"_s : u"wb"_s + PageName(kind));
    page->layout()->addWidget(browser);
    // The callbacks carry the kind, so an event is credited to the tab whose browser sent it, even
    // when the user has moved to another tab meanwhile.
    browser->OnBeforeNavigate = [this, kind](const TNavigation& navigation) { return BeforeNavigate(kind, navigation); };
    browser->OnNavigateComplete = [this, kind](const QUrl& url) { NavigateComplete(kind, url); };
    browser->OnCommandStateChange
        = [this, kind](int command, bool enable) { CommandStateChange(kind, command, enable); };
    browser->OnDocumentComplete = [this, kind](const QUrl&) { DocumentComplete(kind); };
    browser->show();
    browsers_[kind] = browser;
    return browser;
}

void TWebPane::OpenWebPane(const QString& url)
{
    currentKind_ = kHome;
    form_.AdvPanel15->hide();
    // The old browser is deleted rather than reused, so the home tab starts with no back or
    // forward history. The tab's address in pageUrl_ and the address box are left to the callers.
    FreeHomeBrowser();
    NavigateTo(MakeBrowser(kHome), url);
}

void TWebPane::FreeHomeBrowser()
{
    // Deleting a null pointer does nothing, so this may be called when no home browser exists.
    delete browsers_[kHome].data();
    browsers_[kHome] = nullptr;
}

void TWebPane::NavigateTo(TWebBrowser* browser, const QString& url)
{
    if (!browser)
        return;
    // Marks the coming page as asked for by the program or the address box. RecordVisit clears the
    // mark when the visit is recorded.
    programNavigation_ = true;
    browser->Navigate(WebAddress(url));
}

QString TWebPane::WelcomeUrl() const
{
    // The version is joined with a "?", so the configured address must not carry a query of its
    // own.
    return config_.PublicConfig.WelcomeUrl + u"?version="_s + kVersionText;
}

QString TWebPane::WebLoginUrl() const
{
    // Without the account's portal the welcome page stands in: the password goes nowhere else.
    if (!PortalHosts().Contains(QUrl(config_.AccountConfig.AccountUrl)))
        return WelcomeUrl();
    return BuildWebLoginUrl(config_.AccountConfig.AccountUrl, session_.GetBareJid(), session_.GetPassword());
}

QString TWebPane::FirstAddress(int kind) const
{
    // Gives the address a tab loads when it has none yet. The home tab depends on the session: the
    // portal when logged in, the welcome page otherwise. The custom tab is not listed, as its
    // address comes from the user.
    switch (kind) {
    case kHome:
        return session_.Active() ? WebLoginUrl() : WelcomeUrl();
    case kTelbook:
        return AccountPageUrl(config_.AccountConfig.TelbookUrl);
    case kCard:
        return AccountPageUrl(config_.AccountConfig.CardUrl);
    case kRegist:
        return config_.PublicConfig.RegisterUrl + u"?version="_s + kVersionText;
    case kBlog:
        return LangStr("RiloMain", "104_msg");
    case kSiteA:
        return LangStr("RiloMain", "098_msg");
    case kSiteB:
        return LangStr("RiloMain", "097_msg");
    default:
        return {};
    }
}

QString TWebPane::AccountPageUrl(const QString& base) const
{
    // The password goes to the portal only.
    if (!PortalHosts().Contains(QUrl(base)))
        return u"about:blank"_s;
    return BuildAccountPageUrl(base, session_.GetBareJid(), session_.GetPassword());
}

void TWebPane::SetBackForward(bool back, bool forward)
{
    form_.btnWebBack->SetXEnabled(back);
    form_.btnWebForward->SetXEnabled(forward);
}

// ---- tabs ----

void TWebPane::SelectFixedTab(int kind)
{
    form_.AdvPanel15->hide();
    // The phone book needs an active session and the card tab an authenticated one; the other tabs
    // open without a login. A refused click returns before OpenTab, so the current tab and its
    // highlight stay.
    if ((kind == kTelbook && !session_.Active()) || (kind == kCard && !session_.Authenticated())) {
        services_.ShowToast(LangStr("RiloMain", "078_msg"));
        return;
    }
    OpenTab(kind);
    if (kind == kTelbook)
        programNavigation_ = true;
    UnhighlightTabsBut(kind);
}

void TWebPane::OpenTab(int kind)
{
    currentKind_ = kind;
    customNavigation_ = false;
    // Site A's "not opened" marker is the blank page.
    const bool opened = kind == kSiteA ? pageUrl_[kind] != u"about:blank"_s : !pageUrl_[kind].isEmpty();
    if (opened && browsers_[kind]) {
        if (pageLoaded_[kind]) {
            ShowPage(PageName(kind));
        } else {
            SetBackForward(false, false);
            ShowPage(u"defaultpage"_s);
        }
        // The two buttons are shared by all tabs, so their states are put back from what was kept
        // for this kind.
        SetBackForward(savedBack_[kind], savedForward_[kind]);
        ShowAddress(pageUrl_[kind]);
        return;
    }
    SetBackForward(false, false);
    ShowPage(u"defaultpage"_s);
    // The address is stored before the page has arrived, so a second click during loading takes
    // the branch above instead of starting the load again.
    pageUrl_[kind] = FirstAddress(kind);
    ShowAddress(pageUrl_[kind]);
    NavigateTo(MakeBrowser(kind), pageUrl_[kind]);
}

void TWebPane::UnhighlightTabsBut(int kind)
{
    for (int other = kHome; other < kKinds; ++other)
        if (tabs_[other] && other != kind)
            tabs_[other]->ShowImage(0);
    // The two run-time tabs are not in tabs_, so they are found by name. This method only turns
    // them off; HighlightRunTimeTab turns the current one on.
    for (const QString& name : { u"registbtn"_s, u"btnCustom"_s }) {
        const bool current = (name == u"registbtn"_s && kind == kRegist) || (name == u"btnCustom"_s && kind == kCustom);
        if (TImageButton* button = RunTimeTab(name); button && !current)
            button->ShowImage(0);
    }
    if (tabs_[kind])
        tabs_[kind]->ShowImage(3);
}

void TWebPane::imbFirstPageClick()
{
    SelectFixedTab(kHome);
}

void TWebPane::imbTelbookClick()
{
    SelectFixedTab(kTelbook);
}

void TWebPane::imbVcardClick()
{
    SelectFixedTab(kCard);
}

void TWebPane::SelectBlogTab()
{
    SelectFixedTab(kBlog);
}

void TWebPane::SelectSiteTabA()
{
    SelectFixedTab(kSiteA);
}

void TWebPane::SelectSiteTabB()
{
    SelectFixedTab(kSiteB);
}

void TWebPane::imbleavemsgClick()
{
    form_.AdvPanel15->hide();
    // The voice mail has no browser and does not go through OpenTab: the services fill the page,
    // and the address box and history buttons are emptied because no address belongs to it.
    if (!session_.Authenticated()) {
        services_.ShowToast(LangStr("RiloMain", "078_msg"));
        return;
    }
    services_.ShowVoiceMailList();
    services_.ShowMessageRecorder();
    if (!StringGrid1->hasFocus())
        StringGrid1->setFocus();
    ShowPage(u"audio"_s);
    currentKind_ = kVoiceMail;
    ShowAddress({});
    SetBackForward(false, false);
    UnhighlightTabsBut(kVoiceMail);
}

void TWebPane::ShowVCardPage()
{
    services_.ShowFullMode();
    imbVcardClick();
    form_.showNormal();
}

void TWebPane::ShowLeaveWordPage()
{
    services_.ShowFullMode();
    imbleavemsgClick();
    form_.showNormal();
}

TImageButton* TWebPane::RunTimeTab(const QString& name) const
{
    // The button's existence is the record that a run-time tab is open, so callers take null to
    // mean closed.
    return form_.Panel2->findChild<TImageButton*>(name, Qt::FindDirectChildrenOnly);
}

QLabel* TWebPane::RunTimeLabel(const QString& name) const
{
    // Any name but "registbtn" gives the custom tab's label, so callers pass one of the two known
    // names.
    const QString label = name == u"registbtn"_s ? u"lblWebRegist"_s : u"lblCustom"_s;
    return form_.Panel2->findChild<QLabel*>(label, Qt::FindDirectChildrenOnly);
}

void TWebPane::CreateRunTimeTab(const QString& name)
{
    form_.AdvPanel15->show();
    runTimeTabs_ += 1;
    // Run-time tabs are numbered from 1 in strip order, and the number is kept as the "tag" of
    // both button and label. Closing and shifting rely on it, so it must stay in step with the
    // position.
    const int n = runTimeTabs_;
    auto* button = new TImageButton(form_.Panel2);
    button->setObjectName(name);
    button->setProperty("tag", n);
    SetTabImages(button, form_.ilsWebPageTitle);
    // Number 1 lands at 87 + 435 = 522, just past the last fixed tab, which starts at 435 and is
    // 87 wide; number 2 lands at 609.
    button->setGeometry(kTabWidth * n + 435, 0, kTabWidth, kTabHeight);
    // The click and hover images are dropped when the mouse leaves, so the current run-time tab is
    // highlighted again; nothing happens when a fixed tab is current.
    button->OnMouseLeave = [this] { HighlightRunTimeTab(currentKind_); };
    button->show();
    button->ShowImage(3);
    const bool regist = name == u"registbtn"_s;
    std::function<void()> click = regist ? std::function<void()>([this] { SelectRegisterTab(); })
                                         : std::function<void()>([this] { SelectCustomTab(); });
    button->OnClick = click;
    // The register tab has a caption from the language table; the custom tab starts with
    // customAddress_ and gets the page's title in DocumentComplete.
    QLabel* label = regist ? TabLabel(form_.Panel2, u"lblWebRegist"_s, LangStr("Browser", "1004_fac"),
                                 kTabWidth * n + 464, 30)
                           : TabLabel(form_.Panel2, u"lblCustom"_s, customAddress_, kTabWidth * n + 450, 60);
    label->setProperty("tag", n);
    label->installEventFilter(new TTabLabelMouse(button, click, label));
    label->show();
    label->raise();
    form_.AdvPanel15->raise();
    if (regist) {
        currentKind_ = kRegist;
        // Selecting the new tab also starts its first page, so the button and label must already
        // exist at this point.
        SelectRegisterTab();
    } else {
        currentKind_ = kCustom;
        SelectCustomTab();
    }
}

void TWebPane::HighlightRunTimeTab(int kind)
{
    if (kind == kRegist) {
        if (TImageButton* button = RunTimeTab(u"registbtn"_s))
            button->ShowImage(3);
    } else if (kind == kCustom) {
        if (TImageButton* button = RunTimeTab(u"btnCustom"_s))
            button->ShowImage(3);
    }
}

void TWebPane::SelectRegisterTab()
{
    form_.AdvPanel15->show();
    OpenTab(kRegist);
    UnhighlightTabsBut(kRegist);
    // UnhighlightTabsBut has no entry for this tab in tabs_, so its highlight needs a separate
    // call.
    HighlightRunTimeTab(kRegist);
}

void TWebPane::SelectCustomTab()
{
    form_.AdvPanel15->show();
    ShowPage(u"custom"_s);
    // With this flag on and the count at zero, NavigateComplete records the next completed page of
    // the custom tab and ignores those that follow until the count is reset.
    customNavigation_ = true;
    customCompletions_ = 0;
    currentKind_ = kCustom;
    // A tab that already shows a page only gets its address and buttons back. One that was never
    // loaded starts on customAddress_; with neither, nothing is loaded.
    if (!customCurrentUrl_.isEmpty()) {
        SetBackForward(savedBack_[kCustom], savedForward_[kCustom]);
        URLs->setEditText(customCurrentUrl_);
    } else if (!customAddress_.isEmpty()) {
        URLs->setEditText(customAddress_);
        NavigateTo(MakeBrowser(kCustom), customAddress_);
    }
    UnhighlightTabsBut(kCustom);
    HighlightRunTimeTab(kCustom);
}

QString TWebPane::PreviousRunTimeTabName(int number) const
{
    // The first run-time tab has no neighbour of its own kind; the empty name makes
    // btnWebPageCloseClick go to the home tab.
    if (number <= 1)
        return {};
    for (const QString& name : { u"registbtn"_s, u"btnCustom"_s })
        if (TImageButton* button = RunTimeTab(name); button && button->property("tag").toInt() == number - 1)
            return name;
    return {};
}

void TWebPane::ShiftRunTimeTabs(int number)
{
    for (const QString& name : { u"registbtn"_s, u"btnCustom"_s }) {
        TImageButton* button = RunTimeTab(name);
        // Tabs to the left of the removed one, and the removed one itself, stay where they are.
        if (!button || button->property("tag").toInt() <= number)
            continue;
        // Position and number change together, for button and label alike. When number 1 is
        // closed, the tab at 609 with number 2 moves to 522 and becomes number 1.
        button->move(button->x() - kTabWidth, button->y());
        button->setProperty("tag", button->property("tag").toInt() - 1);
        if (QLabel* label = RunTimeLabel(name)) {
            label->move(label->x() - kTabWidth, label->y());
            label->setProperty("tag", label->property("tag").toInt() - 1);
        }
    }
}

void TWebPane::btnWebPageCloseClick()
{
    // Kept in a local because selecting the neighbour below changes currentKind_.
    const int kind = currentKind_;
    if (kind != kRegist && kind != kCustom)
        return;
    const QString name = kind == kRegist ? u"registbtn"_s : u"btnCustom"_s;
    TImageButton* closed = RunTimeTab(name);
    if (!closed)
        return;
    const int number = closed->property("tag").toInt();
    // The neighbour is looked up before ShiftRunTimeTabs changes the numbers it is found by.
    const QString previous = PreviousRunTimeTabName(number);
    if (previous == u"registbtn"_s) {
        SelectRegisterTab();
    } else if (previous == u"btnCustom"_s) {
        SelectCustomTab();
    } else {
        currentKind_ = kHome;
        imbFirstPageClick();
    }
    if (kind == kCustom && browsers_[kCustom])
        browsers_[kCustom]->Stop();
    ShiftRunTimeTabs(number);
    // The label goes first, as its event filter refers to the button.
    delete RunTimeLabel(name);
    delete closed;
    runTimeTabs_ -= 1;
    if (kind == kRegist)
        pageUrl_[kRegist].clear();
    else
        imbFirstPageClick();
}

void TWebPane::RemoveRegisterTab()
{
    RemoveRunTimeTab(u"registbtn"_s);
}

// Takes a tab off the strip without selecting another, unlike the close button; which tab is
// current is the caller's concern. A tab that is not open is ignored.
void TWebPane::RemoveRunTimeTab(const QString& name)
{
    TImageButton* button = RunTimeTab(name);
    if (!button)
        return;
    ShiftRunTimeTabs(button->property("tag").toInt());
    delete RunTimeLabel(name);
    delete button;
    runTimeTabs_ -= 1;
}

// ---- toolbar ----

void TWebPane::btnWebBackClick()
{
    HistoryStep(-1);
}

void TWebPane::btnWebForwardClick()
{
    HistoryStep(+1);
}

void TWebPane::HistoryStep(int step)
{
    // With the count back at zero, the page reached by this step is recorded as a first completion
    // again.
    customCompletions_ = 0;
    const int kind = currentKind_;
    if (kind == kVoiceMail || kind == 8) {
        // Positions outside the history kept go nowhere.
        const int index = historyIndex_ + step;
        if (index < 0 || index >= history_[kind].size() || !browsers_[kHome])
            return;
        pageUrl_[kind] = history_[kind][index];
        NavigateTo(browsers_[kHome], pageUrl_[kind]);
        return;
    }
    if (!browsers_[kind])
        return;
    ShowPage(PageName(kind));
    if (kind == kTelbook)
        programNavigation_ = true;
    // Tabs with a browser use that browser's own history, not the lists in history_.
    if (step < 0)
        browsers_[kind]->GoBack();
    else
        browsers_[kind]->GoForward();
}

void TWebPane::btnWebStopClick()
{
    PageCommand(&TWebBrowser::Stop);
}

void TWebPane::btnWebRefreshClick()
{
    PageCommand(&TWebBrowser::Refresh);
}

// Takes the command as a member pointer; since the commands are virtual, the call reaches the
// override of the browser actually in use.
void TWebPane::PageCommand(void (TWebBrowser::*command)())
{
    if (ShownPage() == u"defaultpage"_s)
        return;
    const int kind = currentKind_;
    // The voice-mail page acts on the hidden home browser.
    if (kind == kVoiceMail || kind == 8) {
        if (browsers_[kHome])
            (browsers_[kHome]->*command)();
        return;
    }
    if (!browsers_[kind])
        return;
    ShowPage(PageName(kind));
    (browsers_[kind]->*command)();
}

void TWebPane::btnWebHomeClick()
{
    // Clearing the address makes OpenTab treat the tab as unopened and load its first address,
    // instead of returning to the page last visited there.
    pageUrl_[kHome].clear();
    imbFirstPageClick();
}

void TWebPane::btnWebHelpClick()
{
    form_.AdvPanel15->show();
    ShowPage(u"custom"_s);
    currentKind_ = kCustom;
    const QString help = config_.PublicConfig.HelpUrl;
    URLs->setEditText(help);
    // Help shares the custom tab with typed addresses: an open one is reused and its page
    // replaced.
    OpenInCustomTab(help);
    UnhighlightTabsBut(kCustom);
}

void TWebPane::OpenInCustomTab(const QString& url)
{
    // Creating the tab also selects it and may start customAddress_; the navigation below then
    // goes to the address asked for.
    if (!RunTimeTab(u"btnCustom"_s))
        CreateRunTimeTab(u"btnCustom"_s);
    currentKind_ = kCustom;
    ShowPage(u"custom"_s);
    HighlightRunTimeTab(kCustom);
    TWebBrowser* browser = MakeBrowser(kCustom);
    NavigateTo(browser, url);
    if (browser)
        browser->setFocus();
}

void TWebPane::btnWebMessageClick()
{
    // Without an active session the click does nothing, and no message is shown.
    if (session_.Active())
        services_.ShowSmsComposer();
}

// ---- the toolbar strip ----

std::vector<TImageButton*> TWebPane::ToolbarButtons() const
{
    // The order counts, because ScrollWebToolbar hides buttons from the front of this list. The
    // phone book's button keeps its place in it although the scrolling never shows it.
    return { form_.btnWebBack, form_.btnWebForward, form_.btnWebStop, form_.btnWebRefresh, form_.btnWebHome,
        form_.btnWebTelBook, form_.btnWebMessage, form_.btnWebLeaveWord, form_.btnWebHelp };
}

void TWebPane::ScrollWebToolbar(int step)
{
    const std::vector<TImageButton*> buttons = ToolbarButtons();
    const int count = int(buttons.size());
    // The index stays between 0 and count - 1; a step beyond either end is ignored.
    if ((step > 0 && FWebToolbarIndex >= count - 1) || (step < 0 && FWebToolbarIndex <= 0))
        return;
    FWebToolbarIndex += step;
    // The strip starts at the button of the index; the last index moves nothing further.
    const int first = std::min(FWebToolbarIndex, count - 2);
    for (int i = 0; i < count; ++i)
        buttons[i]->setVisible(i >= first && buttons[i] != form_.btnWebTelBook);
    // Hiding buttons changes the width the strip needs, so the arrows are worked out again after
    // it.
    UpdateWebToolbarArrows();
}

void TWebPane::UpdateWebToolbarArrows()
{
    const int arrows = form_.btnWebLeftMove->width() + form_.btnWebRightMove->width();
    // The arrows' own width counts as needed space. With buttons of 300, arrows of 32 together and
    // a panel of 320, the arrows appear although the buttons alone would fit.
    const bool beyond = form_.panIeButtonList->sizeHint().width() + arrows > form_.AdvPanel11->width();
    const bool scrolled = FWebToolbarIndex > 0;
    form_.btnWebLeftMove->setVisible(beyond || scrolled);
    form_.btnWebRightMove->setVisible(beyond || scrolled);
    // The left arrow works while something still overflows, the right one while something has been
    // scrolled away. Both appear together, so after scrolling to a strip that fits, the way back
    // stays available.
    form_.btnWebLeftMove->SetXEnabled(beyond);
    form_.btnWebRightMove->SetXEnabled(scrolled);
}

bool TWebPane::FormKeyDown(const QKeyEvent& event)
{
    // The modifiers must be Alt alone; with Shift or Ctrl held as well the key is left to others.
    if (event.modifiers() != Qt::AltModifier)
        return false;
    // The arrow keys obey the toolbar buttons' state, so they do nothing when the button is greyed
    // out.
    if (event.key() == Qt::Key_Right && form_.btnWebForward->XEnabled()) {
        btnWebForwardClick();
        return true;
    }
    if (event.key() == Qt::Key_Left && form_.btnWebBack->XEnabled()) {
        btnWebBackClick();
        return true;
    }
    return false;
}

// ---- address box ----

void TWebPane::URLsKeyDown(int key)
{
    if (URLs->currentText().isEmpty())
        return;
    // A refused Enter leaves the flags as they are.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !AddressEntered())
        return;
    // The two flags together tell URLsClick how an item was chosen: not pressed but select means
    // by an arrow key, and other combinations navigate.
    addressKeyPressed_ = true;
    addressKeySelect_ = true;
    if (key == Qt::Key_Up || key == Qt::Key_Down)
        addressKeyPressed_ = false;
}

void TWebPane::URLsClick()
{
    const QString text = URLs->currentText();
    if (text.isEmpty())
        return;
    if (IsFtpAddress(text)) {
        services_.ShowToast(LangStr("RiloMain", "086_msg"));
        return;
    }
    // A selection made with the arrow keys does not navigate.
    if (!addressKeyPressed_ && addressKeySelect_) {
        addressKeySelect_ = false;
        return;
    }
    AddressEntered();
}

// Opens the typed or chosen text in the custom tab. False means nothing was opened, which lets
// URLsKeyDown leave its flags alone.
bool TWebPane::AddressEntered()
{
    const QString text = URLs->currentText();
    if (text.isEmpty())
        return false;
    if (IsFtpAddress(text)) {
        services_.ShowToast(LangStr("RiloMain", "086_msg"));
        return false;
    }
    // Drive paths are not opened.
    if (text.size() >= 2 && text[0].unicode() < 128 && text[0].isLetter() && text[1] == u':')
        return false;
    customNavigation_ = true;
    customCompletions_ = 0;
    currentKind_ = kCustom;
    form_.AdvPanel15->show();
    // Stored before OpenInCustomTab, since creating the tab uses it as the label's text and as the
    // first address to load.
    customAddress_ = text;
    OpenInCustomTab(text);
    return true;
}

// ---- history ----

void TWebPane::RecordVisit(const QString& url)
{
    // The visit goes to the list of the current tab, while historyIndex_ is a single position
    // shared by all lists.
    QStringList& list = history_[currentKind_];
    const qsizetype at = list.indexOf(url);
    if (at < 0) {
        if (historyIndex_ > 0 && historyIndex_ < list.size() - 1)
            list.erase(list.begin() + historyIndex_, list.end());
        list.append(url);
        historyIndex_ = int(list.size() - 1);
    } else {
        // An address already in the list is not added again; the position simply moves to it.
        historyIndex_ = int(at);
    }
    // Only pages the program asked for reach the drop-down list, and only from the custom tab. An
    // address already there is taken out and put on top.
    if (programNavigation_) {
        programNavigation_ = false;
        if (currentKind_ == kCustom) {
            const int existing = URLs->findText(url);
            if (existing >= 0)
                URLs->removeItem(existing);
            URLs->insertItem(0, url);
            URLs->setEditText(url);
        }
    }
}

// ---- the browsers' events ----

bool TWebPane::BeforeNavigate(int kind, const TNavigation& navigation)
{
    // Frame navigations leave the page itself in place, so they must not touch the load state and
    // trust kept for it below.
    if (navigation.Frame)
        return FrameNavigate(kind, navigation);
    const QUrl& url = navigation.Url;
    pageLoaded_[kind] = false;
    // The trust noted here says whether the page that arrives may start calls, log out or fill in
    // an account. It is settled before loading because the final address alone does not tell who
    // asked for it.
    const TPortalHosts hosts = PortalHosts();
    switch (navigation.Origin) {
    case TNavigationOrigin::Client:
        trust_[kind] = kTrustClient;
        loginReloaded_[kind] = false;
        break;
    case TNavigationOrigin::Page:
        // A link, form or script counts only when its document is on one of the portal's hosts; an
        // unknown source is empty and is tested the same way.
        trust_[kind] = hosts.Contains(navigation.Source) ? kTrustPortal : kTrustNone;
        loginReloaded_[kind] = false;
        break;
    case TNavigationOrigin::Redirect:
        // Along a chain of redirects trust can be lost but not regained. A client navigation
        // redirected by the portal becomes portal trust; a further redirect from another host
        // makes it none, and one from the portal after that leaves it none.
        trust_[kind] = trust_[kind] != kTrustNone && hosts.Contains(navigation.Source) ? kTrustPortal : kTrustNone;
        break;
    case TNavigationOrigin::Reload:
    case TNavigationOrigin::History:
        // loginReloaded_ is not reset here, so the refresh made by ReloadLoginPageOnce does not
        // permit another one.
        trust_[kind] = kTrustNone;
        break;
    }
    // Frames that load with the page act only for a page reached anew (not reloaded).
    framesTrusted_[kind] = trust_[kind] != kTrustNone;
    // The phone book's link dials as its navigation starts, and false cancels the navigation when
    // the audio is in use.
    if (kind == kTelbook && PortalStarted(kind) && IsPortalPage(hosts, url, u"dail.html"_s)) {
        if (services_.AudioBusy()) {
            services_.ShowToast(LangStr("P2P", "120"));
            return false;
        }
        DialFromPage(url, false);
    }
    return true;
}

bool TWebPane::FrameNavigate(int kind, const TNavigation& navigation)
{
    // Portal pages put their dial links in frames too. A frame's navigation acts only when a
    // portal document started it (the portal page, or a frame showing the portal's own page:
    // never a frame of another host inside it), not by a reload or Back and Forward, and while
    // the page loads only when the page itself was reached anew: a reloaded page's frames load
    // again without anyone asking.
    const TPortalHosts hosts = PortalHosts();
    // Returning true means the frame loads as usual, with no action taken.
    if (navigation.Origin != TNavigationOrigin::Page || !hosts.Contains(navigation.Source)
        || (!pageLoaded_[kind] && !framesTrusted_[kind]))
        return true;
    const QUrl& url = navigation.Url;
    // Each dial page is honoured in its own tab only: "CardDail.jsp" in the card tab, "dail.html"
    // in the phone book.
    const bool fromCard = kind == kCard && IsPortalPage(hosts, url, u"CardDail.jsp"_s);
    if (!fromCard && !(kind == kTelbook && IsPortalPage(hosts, url, u"dail.html"_s)))
        return true;
    if (services_.AudioBusy()) {
        services_.ShowToast(LangStr("P2P", "120"));
        // The phone book's link does not load; the card's page does (as when it is the page).
        return fromCard;
    }
    // The engine tells when a frame's navigation starts, not when it ends: the card's dial
    // link, acted on when its page arrives, calls as its frame starts loading.
    DialFromPage(url, fromCard);
    return true;
}

void TWebPane::ReloadLoginPageOnce(int kind)
{
    if (loginReloaded_[kind] || !browsers_[kind])
        return;
    // Marked before the refresh, so that the login page arriving again finds the mark and stops
    // there. A new navigation by the client or a page clears it.
    loginReloaded_[kind] = true;
    browsers_[kind]->Refresh();
}

void TWebPane::ShowAddress(const QString& url)
{
    QUrl shown(url);
    // The whole query goes when it holds a "password" item, not just that item:
    // "page.html?user=1&password=x" is shown as "page.html".
    if (QUrlQuery(shown).hasQueryItem(u"password"_s))
        shown.setQuery(QString());
    URLs->setEditText(url.isEmpty() ? QString() : shown.toString());
}

void TWebPane::NavigateComplete(int kind, const QUrl& url)
{
    // The account page addresses carry the mixed password: they are never shown or kept.
    const QString text = url.toString();
    if (kind == kCustom) {
        customCompletions_ += 1;
        // With customNavigation_ off every completion is recorded; with it on, just the first
        // since the count was reset.
        if (!customNavigation_ || customCompletions_ == 1)
            RecordVisit(text);
        // The address box belongs to the current tab, so a custom page finishing in the background
        // does not overwrite it.
        if (currentKind_ == kCustom) {
            customCurrentUrl_ = text;
            URLs->setEditText(text);
        }
        return;
    }
    pageLoaded_[kind] = true;
    if (kind == kTelbook) {
        if (currentKind_ == kTelbook) {
            ShowPage(PageName(kind));
            // The login page is only passed through: it is reloaded once and not recorded.
            // Addresses with "inner=true" are not recorded either, so the tab keeps its earlier
            // address.
            if (url.path().endsWith(u"/Telephone/login.html"_s)) {
                ReloadLoginPageOnce(kind);
            } else if (!text.contains(u"inner=true"_s)) {
                RecordVisit(text);
                pageUrl_[kind] = text;
                ShowAddress(text);
            }
        }
        return;
    }
    // A page that finishes in the background changes neither the shown page nor the stored
    // address; the actions further down do not depend on the tab being current.
    if (currentKind_ == kind) {
        ShowPage(PageName(kind));
        pageUrl_[kind] = text;
        RecordVisit(text);
        ShowAddress(text);
    }
    if (kind == kHome && url.path().endsWith(u"/Binding/login.html"_s))
        ReloadLoginPageOnce(kind);
    if (kind == kCard && url.path().endsWith(u"/CardWeb/index.do"_s))
        ReloadLoginPageOnce(kind);

    // Everything below acts on behalf of the user, so it needs a page whose start was trusted in
    // BeforeNavigate.
    if (!PortalStarted(kind))
        return;
    // Acted on once: the same page shown again by Refresh, Back or Forward does nothing.
    trust_[kind] = kTrustNone;
    // As a page of its own the card's dial link acts here, on arrival; inside a frame
    // FrameNavigate handles it at the start.
    if (kind == kCard && IsPortalPage(PortalHosts(), url, u"CardDail.jsp"_s)) {
        if (services_.AudioBusy())
            services_.ShowToast(LangStr("P2P", "120"));
        else
            DialFromPage(url, true);
    } else if (kind == kHome) {
        HomePageActions(url);
    } else if (kind == kRegist && IsPortalPage(PortalHosts(), url, config_.PublicConfig.RegisterEndPath)) {
        RegistrationEnd(url);
        // The tab is closed only if it is still the current one; the account is filled in either
        // way.
        if (currentKind_ == kRegist) {
            pageUrl_[kRegist].clear();
            RemoveRegisterTab();
            imbFirstPageClick();
            currentKind_ = kHome;
        }
    }
}

void TWebPane::CommandStateChange(int kind, int command, bool enable)
{
    if (kind == currentKind_) {
        savedBack_[kind] = form_.btnWebBack->XEnabled();
        savedForward_[kind] = form_.btnWebForward->XEnabled();
    }
    if (!form_.isVisible())
        return;
    if (command == TWebBrowser::kCommandForward)
        form_.btnWebForward->SetXEnabled(enable);
    else if (command == TWebBrowser::kCommandBack)
        form_.btnWebBack->SetXEnabled(enable);
}

void TWebPane::DocumentComplete(int kind)
{
    // Only the custom tab takes its caption from the page; the other tabs keep theirs.
    if (kind != kCustom || currentKind_ != kCustom || !browsers_[kCustom])
        return;
    if (QLabel* label = RunTimeLabel(u"btnCustom"_s)) {
        const QString title = browsers_[kCustom]->Title();
        label->setText(title);
        label->setToolTip(PlainToolTip(title));
    }
}

// ---- page actions ----

TPortalHosts TWebPane::PortalHosts() const
{
    // Built afresh at each call, so hosts from an account configuration changed since the last
    // check are taken into account.
    return TPortalHosts(config_.PublicConfig, config_.AccountConfig);
}

void TWebPane::DialFromPage(const QUrl& url, bool fromCard)
{
    // The parser receives the fully percent-encoded address, so encoded characters in a name are
    // not decoded before the parts are split. A link it cannot read does nothing.
    const std::optional<TDialLink> link = ParseDialLink(url.toString(QUrl::FullyEncoded));
    if (!link)
        return;
    if (!session_.Active()) {
        services_.ShowToast(LangStr("RiloMain", "078_msg"));
        return;
    }
    // The card's call passes the phone number a second time as the fourth argument, where the
    // phone book passes an empty text.
    services_.StartPhoneCall(link->Phone, link->Extension, link->Name, fromCard ? link->Phone : QString(), true, fromCard);
}

void TWebPane::HomePageActions(const QUrl& url)
{
    // Called once per trusted arrival in the home tab, as NavigateComplete drops the trust first.
    // A page that matches none of the tests below is merely shown.
    const TPortalHosts hosts = PortalHosts();
    if (IsPortalPage(hosts, url, u"logout.html"_s)) {
        // Logging out from the page also switches off the saved password of the active profile,
        // where there is one, before the logout itself.
        if (TJabberProfile* profile = session_.ActiveProfile())
            profile->SavePasswd = false;
        services_.Logout();
        return;
    }
    if (IsPortalPage(hosts, url, u"testphone.html"_s)) {
        const QString bareJid = session_.GetBareJid();
        const qsizetype at = bareJid.indexOf(u'@');
        if (!session_.Active()) {
            services_.ShowToast(LangStr("RiloMain", "078_msg"));
            return;
        }
        // The number dialled is the account's part before the "@": "123@host" gives "123", and an
        // account without one gives an empty number.
        services_.StartPhoneCall(at < 0 ? QString() : bareJid.left(at), {}, services_.OwnNick(), bareJid, false, true);
        return;
    }
    if (IsPortalPage(hosts, url, config_.PublicConfig.RegisterEndPath))
        RegistrationEnd(url);
}

void TWebPane::RegistrationEnd(const QUrl& url)
{
    const QString id = RegistrationEndId(url.toString(QUrl::FullyEncoded));
    // An address without an id leaves the login form untouched.
    if (!id.isEmpty())
        services_.FillLoginAccount(id);
}

// ---- resets ----

void TWebPane::OpenWelcomePage()
{
    services_.ShowFullMode();
    ShowPage(u"home"_s);
    currentKind_ = kHome;
    customNavigation_ = false;
    // Without a session this opens the registration page, whereas FirstAddress gives the welcome
    // page for the same tab.
    pageUrl_[kHome] = session_.Active() ? WebLoginUrl()
                                        : config_.PublicConfig.RegisterUrl + u"?version="_s + kVersionText;
    NavigateTo(MakeBrowser(kHome), pageUrl_[kHome]);
    UnhighlightTabsBut(kHome);
}

void TWebPane::ResetWebPane()
{
    FreeHomeBrowser();
    // The blog and the two site tabs are not in this list, so their browsers and addresses survive
    // the reset; the histories of all tabs are cleared below.
    for (int kind : { int(kTelbook), int(kCard), int(kRegist), int(kCustom) }) {
        delete browsers_[kind].data();
        browsers_[kind] = nullptr;
        pageUrl_[kind].clear();
    }
    // RemoveRunTimeTab ignores a tab that is not open and selects no other, so the home tab is set
    // up separately below.
    RemoveRunTimeTab(u"registbtn"_s);
    RemoveRunTimeTab(u"btnCustom"_s);
    customAddress_.clear();
    customCurrentUrl_.clear();
    customNavigation_ = false;
    for (QStringList& list : history_)
        list.clear();
    // Minus one stands for no position. With the lists empty, a step either way fails the range
    // check in HistoryStep.
    historyIndex_ = -1;
    savedBack_ = {};
    savedForward_ = {};
    trust_ = {};
    OpenWebPane(WelcomeUrl());
    // Cookies are cleared through a browser, so this has to wait until OpenWebPane has made the
    // new home browser.
    if (browsers_[kHome])
        browsers_[kHome]->ClearCookies();
    // An empty address makes the next click on the home tab load its first address for the session
    // of that moment.
    pageUrl_[kHome].clear();
    // clear also empties the drop-down list, so addresses typed before the reset are no longer
    // offered; the box is then filled again.
    URLs->clear();
    ShowAddress(WelcomeUrl());
    UnhighlightTabsBut(kHome);
    SetBackForward(false, false);
    ShowPage(u"defaultpage"_s);
    // Stays off until ShowPortalAfterLogin enables it.
    form_.btnWebTelBook->SetXEnabled(false);
}

void TWebPane::ShowPortalAfterLogin()
{
    RemoveRegisterTab();
    pageUrl_[kHome].clear();
    pageUrl_[kRegist].clear();
    history_[kHome].clear();
    // The welcome page's browser is dropped, so Back in the new one cannot lead to pages from
    // before the login.
    FreeHomeBrowser();
    OpenWebPane(WebLoginUrl());
    // The login address is the tab's address from now on.
    pageUrl_[kHome] = WebLoginUrl();
    // With the address stored and a browser made, OpenTab takes its already-open branch: the click
    // shows and highlights the tab without loading the portal twice.
    imbFirstPageClick();
    form_.btnWebTelBook->SetXEnabled(true);
}

void TWebPane::EnableVoiceMailButton(bool enabled)
{
    form_.btnWebLeaveWord->SetXEnabled(enabled);
}

// ---- the voice-mail page ----

void TWebPane::ViewportResized()
{
    const int viewport = AdvPanel5->height();
    int top = panScrllBar->y();
    if (top < 0)
        top = std::min(0, top + (viewport - lastViewportHeight_));
    panScrllBar->adjustSize();
    // The pixels hidden below the viewport, measured after adjustSize has given the content its
    // current height; negative when there is room to spare.
    const int overflow = panScrllBar->height() + top - viewport;
    if (top < 0 || overflow > 0) {
        ScrollBar1->show();
        // The range is what is hidden above plus what is hidden below. Content of 500 in a
        // viewport of 340 at top -60 hides 60 and 100, so the maximum is 160 and the value 60.
        ScrollBar1->setMaximum(-top + std::max(0, overflow));
        ScrollBar1->setValue(-top);
    } else {
        ScrollBar1->hide();
        ScrollBar1->setMaximum(0);
        ScrollBar1->setValue(0);
    }
    // Remembered for the next resize, which needs the difference in height.
    lastViewportHeight_ = viewport;
    const int room = AdvPanel5->width();
    // Content narrower than the viewport is centred, and wider content starts at the left edge.
    // The vertical place is the one computed above.
    panScrllBar->move(std::max(0, (room - panScrllBar->width()) / 2), top);
}

void TWebPane::WMWebScroll(qint64 lParam)
{
    // Ignored when everything fits or another page is shown.
    if (!ScrollBar1->isVisible() || ShownPage() != u"audio"_s)
        return;
    if (lParam == 1) {
        // A step is 15 pixels and stops at the ends: from 10 an upward step goes to 0. Setting the
        // value moves the content through the valueChanged handler.
        if (ScrollBar1->value() > 0)
            ScrollBar1->setValue(std::max(0, ScrollBar1->value() - kScrollStep));
    } else {
        ScrollBar1->setValue(std::min(ScrollBar1->maximum(), ScrollBar1->value() + kScrollStep));
    }
}

} // namespace rilo
