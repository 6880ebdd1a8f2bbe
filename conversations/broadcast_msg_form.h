#pragma once

// The broadcast composer (TfrmBroadcastMsg): ticked groups and contacts, a subject and a
// formatted body with emoticons; every recipient gets a "broadcastmessage" of its own.

#include "conversations/broadcast_environment.h"
#include "conversations/broadcast_recipients.h"
#include "core/listener_handle.h"
#include "ui/dockable_form.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <vector>

namespace rilo {

class TJabberRosterItem;
class TQeRichEdit;
class TXMLTag;

// The longest subject, and the longest body in bytes of the system code page.
inline constexpr int kBroadcastSubjectMax = 100;
inline constexpr int kBroadcastBodyMax = 512;
inline constexpr int kBroadcastSendMax = 1024;

// A broadcast message's attributes (id, to, type "broadcastmessage"), subject and body.
std::unique_ptr<TXMLTag> BuildBroadcastHead(
    const QString& id, const QString& to, const QString& subject, const QString& body);
// One recipient's stanza: id, to and type "broadcastmessage", subject, body, reply "no" and a
// copy of the formatting extension.
std::unique_ptr<TXMLTag> BuildBroadcastStanza(
    const QString& id, const QString& to, const QString& subject, const QString& body, const TXMLTag& x);

// A two-line box of at most maxLength characters that takes no line breaks. What goes past
// the limit is cut off, and OnCut says so.
class TSubjectMemo : public QPlainTextEdit {
public:
    TSubjectMemo(int maxLength, QWidget* parent);

    std::function<void()> OnCut;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int maxLength_;
};

class TfrmBroadcastMsg : public TfrmDockable {
public:
    // The one open composer, or null.
    static TfrmBroadcastMsg* Current();
    // Shows the composer (made when none is open) with the contacts (bare JIDs) ticked.
    static TfrmBroadcastMsg* Show(const TBroadcastEnvironment& environment, const QStringList& contacts);

    TfrmBroadcastMsg(const TBroadcastEnvironment& environment, const QStringList& contacts);
    ~TfrmBroadcastMsg() override;

    QString ClassName() const override { return QStringLiteral("TfrmBroadcastMsg"); }

    void Button1Click();
    void Button2Click();
    void txtMsgSelectionChange();
    // The tool bar's controls set the body's whole format.
    void ApplyToolbarFormat();
    void EmoticonsButtonClick();
    void EmoticonChosen(bool firstSet, int index);
    void SendBroadcast(const std::vector<TJabberRosterItem*>& recipients);

    QGroupBox* GroupBox1;
    TPickerListView* livRoster;
    QLabel* lblSubject1;
    TSubjectMemo* txtSendSubject;
    QLabel* Label1;
    QComboBox* cboFontName;
    QComboBox* cboFontSize;
    QToolButton* BoldButton;
    QToolButton* ItalicButton;
    QToolButton* UnderlineButton;
    QComboBox* ColorComboBox1;
    QToolButton* EmoticonsButton;
    TQeRichEdit* txtMsg;
    QPushButton* Button1;
    QPushButton* Button2;

    std::unique_ptr<TRecipientList> Recipients;
    bool Updating = false;

    // The composer's own chat object (none without the plug-ins).
    TVexaChat* PrivateChat() const { return privateChat_.get(); }

private:
    void Toast(const QString& text);
    void FocusSubject();
    void FocusBody();

    TBroadcastEnvironment environment_;
    TJabberSession& session_;
    TPickerContext pickerContext_;
    std::shared_ptr<TVexaChat> privateChat_;
    TListenerHandle sessionListener_;
};

// The sixteen colours of the colour box, in its order, with their names' keys.
struct TNamedColor {
    QColor Color;
    const char* Key;
};
const std::vector<TNamedColor>& BroadcastColors();

// Fills the font boxes of a format tool bar: the screen's fonts (sorted, none beginning with
// "W") and the sizes 6 to 32.
void FillFontBoxes(QComboBox& names, QComboBox& sizes);
// The colour box's sixteen named colours.
void FillColorBox(QComboBox& colors);

// The message view's pop-up menu: copy, cut, paste.
void AddEditMenu(TQeRichEdit& box, const std::function<void()>& paste = {});

// Cuts the text of an editable box to maxLength characters and then calls cut (when given);
// a read-only box (a received text on show) is left whole.
void LimitLength(TQeRichEdit& box, int maxLength, const std::function<void()>& cut = {});

// The toast of a cut: at most that many characters, the rest cut off.
QString CutNotice(int maxLength);

} // namespace rilo
