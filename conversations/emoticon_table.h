#pragma once

#include "ui/window_services.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace rilo {

// The main window's two emoticon image lists.
enum class TEmoticonImageList {
    Msn, // imgMSNEmoticons, 19x19 pixels
    Yahoo, // imgYahooEmoticons, 18x18 pixels
};

// Pictures in each list (the highest index a code or the picker uses, plus one).
constexpr int kMsnEmoticonImageCount = 79;
constexpr int kYahooEmoticonImageCount = 26;

// The most pictures one message places: as many as the own input box holds characters. What a
// peer's message asks for beyond them shows as text (codes as typed), so that no message takes
// the window long to lay out.
constexpr int kMaxMessagePictures = 512;

// One picture of the table.
struct TEmoticon {
    TEmoticonImageList ImageList = TEmoticonImageList::Msn;
    int ImageIndex = 0;

    friend bool operator==(const TEmoticon&, const TEmoticon&) = default;
};

// Text codes bound to pictures, in the order they were added; lookup ignores letter case
// (the first code added wins among codes that differ only in case).
class TEmoticonCodeTable : public TEmoticonTable {
public:
    // The name of a picture of the first list (the numbers "el" carries): its first code.
    QString EmoticonName(int number) const override { return CodeOf(TEmoticonImageList::Msn, number); }

    void AddEmoticon(const QString& code, TEmoticonImageList imageList, int imageIndex);
    // nullptr when the code is not in the table.
    const TEmoticon* Find(const QString& code) const;
    int Count() const { return static_cast<int>(codes_.size()); }
    const QString& Code(int position) const { return codes_[static_cast<size_t>(position)]; }
    const TEmoticon& Entry(int position) const { return entries_[static_cast<size_t>(position)]; }
    // The first code of a picture (its name in texts); empty when no code shows it.
    QString CodeOf(TEmoticonImageList imageList, int imageIndex) const;
    void Clear();

private:
    std::vector<QString> codes_;
    std::vector<TEmoticon> entries_;
    QHash<QString, int> byLowerCode_;
};

// Fills the table with the 136 codes in table order.
void BuildEmoticonTable(TEmoticonCodeTable& table);

// The process-wide table, filled once on first use.
const TEmoticonCodeTable& EmoticonTable();

// One candidate the detector found in plain text.
struct TEmoticonMatch {
    QString Before; // the text between the previous match and the candidate
    QString Code; // the candidate code
    QString After; // the white-space character after it, empty at the end of the text
    std::optional<TEmoticon> Picture; // the table's entry, none when the code is not in it
    qsizetype End = 0; // the position in the text just after the match
};

// Runs the detector over the text: every candidate code followed by white space or the end
// of the text, in order. Text after the last match is not part of any match. Only the first
// kMaxMessagePictures codes of the table get their picture.
std::vector<TEmoticonMatch> MatchEmoticons(const TEmoticonCodeTable& table, const QString& text);

// A piece of a text with its codes turned into pictures, as a message view inserts it.
struct TTextPiece {
    QString Text; // text to insert, empty for a picture
    std::optional<TEmoticon> Picture; // a picture to insert (its object's user value is 0)
    // For a picture that comes first: the view deletes a blank that ends its text before
    // inserting it (blanks around a recognised code vanish).
    bool DeleteBlankBefore = false;
};

// The text cut into runs of text and pictures: text before a recognised code loses its last
// blank, the blank after it is dropped, a code not in the table stays as typed. The
// white-space character after a code that ends the text is not kept.
std::vector<TTextPiece> SplitTextWithEmoticons(const TEmoticonCodeTable& table, const QString& text);

} // namespace rilo
