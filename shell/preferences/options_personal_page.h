#pragma once

// Page "0" of the preferences dialog: the user's own profile as the server keeps it in
// "vcard-temp" (nickname, signature, name, gender, age, occupation, country, province, e-mail,
// address, description) beside the own portrait. The page asks the server for the vCard when
// the dialog is made while logged in, checks the fields before saving, and sends a changed
// vCard with the registration data and, for a new nickname or signature, a presence.

#include "core/xml_vcard.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace rilo {

class TJabberSession;
class TOptionsMainWindow;
class TOptionsPortraits;
class TXMLTag;
struct TSessionContext;

// The eleven values of the page as last loaded or sent.
struct TPersonalValues {
    QString Name;
    QString Nickname;
    QString Email;
    QString Occupation;
    int Gender = -1;
    // The birthday as the record holds it.
    QString Bday;
    QString Sign;
    QString Street;
    QString Province;
    QString Country;
    QString Desc;
};

class TOptionsPersonalPage : public QWidget {
public:
    // portraits and mainWindow may be null (nothing is handed over).
    TOptionsPersonalPage(TSessionContext& context, TOptionsPortraits* portraits,
        TOptionsMainWindow* mainWindow, QWidget* parent = nullptr);
    ~TOptionsPersonalPage() override;

    void LoadCaptions();
    // Enables the account's controls and colours them.
    void EnableAccountControls(bool enabled, const QColor& colour);

    // The vCard request of the own bare JID (300 seconds).
    void RequestVCard();
    void VCardResult(const QString& event, TXMLTag* tag);
    // The checks of the personal fields (only once the vCard filled the page); true when
    // refused.
    bool Validate();
    void SaveVCard();
    void SendRegisterInfo();
    void SendVCardPresence();
    void ApplyPortrait();
    // FormShow: the own portrait file into the preview.
    void ShowOwnPortrait();
    // Follows (or stops following) the own portrait.
    void AttachPortrait();
    void DetachPortrait();

    void btnPortraitsClick();
    void txtHomeCountryChange();
    void txtNickChange();

    bool VCardLoaded() const { return loaded_; }
    const TXMLVCard& VCard() const { return vcard_; }
    const TPersonalValues& Remembered() const { return remembered_; }
    bool PortraitChanged() const { return portraitChanged_; }

    // The current values of the page.
    TPersonalValues CurrentValues() const;

    // Today's date (tests set their own).
    std::function<QDate()> Today = [] { return QDate::currentDate(); };
    // btnApply is enabled.
    std::function<void()> OnChanged;
    // The vCard reply filled the page.
    std::function<void()> OnLoaded;
    // A check refused: show the toast, select the page, focus the control; returns true.
    std::function<bool(const QString& text, QWidget* focus)> Refuse;

    QLabel* Label1;
    QLineEdit* txtJID;
    QLabel* Label2;
    QLineEdit* txtNick;
    QLabel* Label3;
    QPlainTextEdit* memSign;
    QLabel* Label6;
    QLineEdit* txtName;
    QLabel* Label5;
    QComboBox* cboGender;
    QLabel* Label7;
    QComboBox* cboOcc;
    QLabel* Label8;
    QComboBox* txtBday;
    QLabel* Label9;
    QComboBox* txtHomeCountry;
    QLabel* Label10;
    QComboBox* txtHomeState;
    QLabel* Label4;
    QLineEdit* txtPriEmail;
    QLabel* Label11;
    QLineEdit* txtHomeStreet;
    QLabel* Label12;
    QPlainTextEdit* memDesc;
    QLabel* ImgPortraitPrev;
    QPushButton* btnPortraits;

private:
    void BuildPage();
    TJabberSession* Session() const;
    QString BareJid() const;
    // The age shown: the current year minus the birthday's year; false for a birthday that
    // does not begin with a four-digit year.
    bool AgeOfBirthday(const QString& bday, int& age) const;
    bool RefuseIf(bool failed, const QString& text, QWidget* focus);

    TSessionContext& context_;
    TOptionsPortraits* portraits_;
    TOptionsMainWindow* mainWindow_;
    TXMLVCard vcard_;
    bool loaded_ = false;
    TPersonalValues remembered_;
    bool portraitChanged_ = false;
    bool portraitCustom_ = false;
    QString portraitFile_;
    bool attached_ = false;
    // Lets a late reply find out that the page is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The bytes of the text in the system's code page (a Chinese character counts two).
int AnsiLength(const QString& text);
// The e-mail form: the text after the last "@" holds ".", the characters around that "@" are
// ASCII letters or digits, and the text does not end in ".".
bool IsEmailForm(const QString& email);

} // namespace rilo
