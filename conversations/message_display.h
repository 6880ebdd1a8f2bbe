#pragma once

// The common writer of conversation text into a read-only message view: the header line, the
// formatting extension and emoticons as pictures. Every routine writes at the end of the view.

#include "conversations/emoticon_table.h"
#include "ui/image_list.h"

#include <QByteArray>
#include <QColor>
#include <QString>

namespace rilo {

class TJabberMessage;
class TPrefController;
class TQeRichEdit;
class TXMLTag;

// What the display routines share for the life of the program: the emoticon table and the
// main window's two emoticon image lists, and the switch the "emoticons" preference sets.
struct TMessageDisplay {
    // Loads both image lists from the program's pictures.
    TMessageDisplay();

    const TEmoticonCodeTable* Table = &EmoticonTable();
    TImageList MsnImages { 19, 19 };
    TImageList YahooImages { 18, 18 };
    // EmoticonsEnabled: codes in plain texts turn into pictures.
    bool EmoticonsEnabled = true;

    // The picture of an entry; a null image when the list has no such picture.
    QImage Picture(const TEmoticon& emoticon) const;
    // The colour both lists draw their pictures on, as the main window gives it from the
    // preference "color_bg"; an invalid colour keeps the pictures' own transparency.
    void SetEmoticonBackground(const QColor& color);
    const QColor& EmoticonBackground() const { return background_; }

private:
    // The pictures as loaded, before any background.
    TImageList msnPictures_ { 19, 19 };
    TImageList yahooPictures_ { 18, 18 };
    QColor background_;
};

// On "/session/prefs": the switch follows the boolean pref "emoticons", the pictures'
// background the pref "color_bg".
void ApplyDisplayPrefs(TMessageDisplay& display, const TPrefController& prefs);

// A font size from a peer is kept within what a view can show sensibly.
constexpr int kMinPeerFontSize = 6;
constexpr int kMaxPeerFontSize = 72;

// The view's insertion attributes from an "ft" element (nullptr: nothing). The size is
// clamped to 6..72 points; a negative (system) colour becomes the view's text colour.
void ApplyFontAttributes(TQeRichEdit& view, const TXMLTag* ft);

// Appends the trimmed text in the font of ft with the pictures el lists (pictures of the
// first list, each object carrying its image index).
void InsertTextWithEmoticonTags(
    const TMessageDisplay& display, TQeRichEdit& view, const QString& text, const TXMLTag* ft, const TXMLTag* el);
// Appends plain text in the insertion attributes, the table's codes turned into pictures
// (objects with user value 0); blanks around a recognised code vanish.
void InsertTextWithEmoticons(const TMessageDisplay& display, TQeRichEdit& view, const QString& text);
// Appends RTF, the table's codes turned into pictures; the scratch edit is used up.
void InsertRtfWithEmoticons(
    const TMessageDisplay& display, TQeRichEdit& view, TQeRichEdit& scratch, const QByteArray& rtf);

// A chat message with the formatting extension (ft and el may be nullptr: a message of
// another client, shown as plain text in the default format).
void DisplayFormattedMessage(const TMessageDisplay& display, const TPrefController& prefs,
    const TJabberMessage& message, TQeRichEdit& view, const TXMLTag* ft, const TXMLTag* el);
// A received chat message element as the chat view shows it: formatted when it carries both
// ft and el, otherwise its body as plain text. nick is the name in the header.
void DisplayReceivedChatMessage(const TMessageDisplay& display, const TPrefController& prefs,
    const TXMLTag& stanza, const QString& nick, TQeRichEdit& view);
// A system line (the caller passes a message without nick).
void DisplayMessage(
    const TPrefController& prefs, const TJabberMessage& message, TQeRichEdit& view, bool showTime);
// A received broadcast; scratch is a hidden edit for its rich text.
void DisplayBroadcastMessage(const TMessageDisplay& display, const TPrefController& prefs,
    const TJabberMessage& message, TQeRichEdit& view, TQeRichEdit& scratch, bool autoScroll);
// A grey status line, by pref "pres_tracking".
void AddPresenceLine(const TPrefController& prefs, const QString& text, TQeRichEdit& view);

bool IsScrolledToBottom(const TQeRichEdit& view);
void ScrollPageDown(TQeRichEdit& view);

} // namespace rilo
