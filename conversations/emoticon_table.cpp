/*
 * Turns typed emoticon codes into pictures. Static rows fill one code table on first use. A
 * regular expression then walks a text for anything shaped like a code, and each candidate is
 * looked up without regard to case. The splitter joins unknown candidates back to their
 * surroundings and returns alternating runs of text and pictures for a view to insert.
 */
#include "conversations/emoticon_table.h"

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// One picture with its codes. The first code in a row is the one CodeOf returns, so the order
// inside a row matters.
struct TEmoticonRow {
    int ImageIndex;
    std::initializer_list<const char16_t*> Codes;
};

// The first list's rows, then the second list's, in table order.
const std::initializer_list<TEmoticonRow> MsnRows = {
    { 0, { u":)", u":-)", u"=)" } },
    { 1, { u":-D", u":-d", u":D", u":d", u":>", u":->" } },
    { 2, { u";-)", u";)" } },
    { 3, { u":-O", u":-o", u":O", u":o" } },
    { 4, { u":-P", u":-p", u":P", u":p" } },
    { 5, { u"(H)", u"(h)", u":cool", u"B)", u"B-)" } },
    { 6, { u":-@", u":@" } },
    { 7, { u":\">" } },
    { 8, { u":-S", u":-s", u":S", u":s" } },
    { 9, { u":-(", u":(" } },
    { 10, { u":'(" } },
    { 11, { u":-|", u":|" } },
    { 12, { u"(6)" } },
    { 13, { u"(A)", u"(a)" } },
    { 14, { u"(L)", u"(l)" } },
    { 15, { u"(U)", u"(u)" } },
    { 16, { u"(M)", u"(m)" } },
    { 17, { u"(@)" } },
    { 18, { u"(&)" } },
    { 19, { u"(S)" } },
    { 20, { u":-X5" } },
    { 21, { u"(~)" } },
    { 22, { u"(8)" } },
    { 23, { u"(E)", u"(e)" } },
    { 24, { u"(F)", u"(f)" } },
    { 25, { u"(W)", u"(w)" } },
    { 26, { u"(O)", u"(o)" } },
    { 27, { u"(K)", u"(k)" } },
    { 28, { u"(G)", u"(g)" } },
    { 29, { u"(^)" } },
    { 30, { u"(P)", u"(p)" } },
    { 31, { u"(I)", u"(i)" } },
    { 32, { u"(C)", u"(c)" } },
    { 33, { u"(T)", u"(t)" } },
    { 34, { u"({)" } },
    { 35, { u"(})" } },
    { 36, { u"(B)", u"(b)" } },
    { 37, { u"(D)", u"(d)" } },
    { 38, { u"(Z)", u"(z)" } },
    { 39, { u"(X)", u"(x)" } },
    { 40, { u"(Y)", u"(y)" } },
    { 41, { u"(N)", u"(n)" } },
    { 42, { u":-[", u":[" } },
    { 43, { u"(?)" } },
    { 44, { u"(%)" } },
    { 45, { u":-X6" } },
    { 46, { u"(R)", u"(r)" } },
    { 47, { u":-#" } },
    { 51, { u":-*" } },
    { 53, { u"(sn)" } },
    { 54, { u"(tu)" } },
    { 55, { u"(pl)" } },
    { 56, { u":-X7" } },
    { 57, { u"(pi)" } },
    { 58, { u"(so)" } },
    { 59, { u"(au)" } },
    { 60, { u"(ap)" } },
    { 61, { u"(um)" } },
    { 62, { u"(ip)" } },
    { 63, { u"(co)" } },
    { 64, { u"(mp)" } },
    { 65, { u"(brb)" } },
    { 66, { u"(st)" } },
    { 67, { u"(yn)" } },
    { 68, { u"(h5)" } },
    { 69, { u"(mo)" } },
    { 70, { u"(bah)" } },
    { 71, { u":^)" } },
    { 73, { u"(li)" } },
    { 76, { u"(ci)" } },
    { 78, { u"(xx)" } },
};

// Indexes here count within the second list: 0 is a different picture from 0 in the rows above.
const std::initializer_list<TEmoticonRow> YahooRows = {
    { 5, { u":-/", u":-\\" } },
    { 6, { u":x", u":-x", u":X", u":-X" } },
    { 7, { u":-X4" } },
    { 13, { u":devil" } },
    { 17, { u"O:)", u"O:-)", u"o:)", u"o:-)" } },
    { 18, { u":B", u":-B" } },
    { 19, { u"=;" } },
    { 20, { u":sleep" } },
    { 25, { u":skull" } },
    { 14, { u":cry" } },
    { 0, { u":jester" } },
};

void AddRows(
    TEmoticonCodeTable& table, const std::initializer_list<TEmoticonRow>& rows, TEmoticonImageList list)
{
    for (const TEmoticonRow& row : rows) {
        for (const char16_t* code : row.Codes)
            table.AddEmoticon(QString::fromUtf16(code), list, row.ImageIndex);
    }
}

// Group 1 the text before a code, group 2 the candidate, group 6 the white space after it.
// Every repetition takes the shortest match that lets the whole expression match.
const QRegularExpression& EmoticonDetector()
{
    // The pattern is loose on purpose of speed in no way: ordinary words match too, and the table
    // decides. In "fox :)" the first match has "f" before it and the candidate "ox"; the second is
    // ":)". The dot must match line breaks, or text before a code could not span lines.
    static const QRegularExpression detector(
        uR"((.*)((\([a-zA-Z0-9@{}%&~?/^]+\))|([:;BoOxX][^\t ]+)|(=[;)]))(\s|$))"_s,
        QRegularExpression::InvertedGreedinessOption | QRegularExpression::DotMatchesEverythingOption);
    return detector;
}

} // namespace

void TEmoticonCodeTable::AddEmoticon(const QString& code, TEmoticonImageList imageList, int imageIndex)
{
    // Every spelling is stored, but only the first of a lower-case key is indexed. ":-D" sits at
    // position 3 and ":-d" at 4, and looking up either gives 3. Count() must be read before the
    // code is appended, since it is the new position.
    const QString key = code.toLower();
    if (!byLowerCode_.contains(key))
        byLowerCode_.insert(key, Count());
    codes_.push_back(code);
    entries_.push_back({ imageList, imageIndex });
}

const TEmoticon* TEmoticonCodeTable::Find(const QString& code) const
{
    // The result points into entries_, so it holds only until the table is next added to or
    // cleared.
    const auto it = byLowerCode_.constFind(code.toLower());
    return it == byLowerCode_.constEnd() ? nullptr : &entries_[static_cast<size_t>(*it)];
}

QString TEmoticonCodeTable::CodeOf(TEmoticonImageList imageList, int imageIndex) const
{
    const TEmoticon wanted { imageList, imageIndex };
    // Scans in the order of adding: picture 0 of the first list gives ":)", while 48 has no row
    // and gives an empty text.
    for (int i = 0; i < Count(); ++i) {
        if (Entry(i) == wanted)
            return Code(i);
    }
    return QString();
}

void TEmoticonCodeTable::Clear()
{
    codes_.clear();
    entries_.clear();
    byLowerCode_.clear();
}

void BuildEmoticonTable(TEmoticonCodeTable& table)
{
    // The order of the two calls is a priority: a code present in both lists would show the first
    // list's picture.
    AddRows(table, MsnRows, TEmoticonImageList::Msn);
    AddRows(table, YahooRows, TEmoticonImageList::Yahoo);
}

const TEmoticonCodeTable& EmoticonTable()
{
    // A local static is initialised once even when several threads arrive together, and the table
    // is const from then on.
    static const TEmoticonCodeTable table = [] {
        TEmoticonCodeTable built;
        BuildEmoticonTable(built);
        return built;
    }();
    return table;
}

std::vector<TEmoticonMatch> MatchEmoticons(const TEmoticonCodeTable& table, const QString& text)
{
    std::vector<TEmoticonMatch> matches;
    int pictures = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        // A candidate has at least two characters, so each match moves the position forward and
        // the loop ends.
        const QRegularExpressionMatch match = EmoticonDetector().match(text, from);
        if (!match.hasMatch())
            break;
        TEmoticonMatch found;
        found.Before = match.captured(1);
        found.Code = match.captured(2);
        found.After = match.captured(6);
        // Only recognised codes count towards the limit. Past it the scan goes on, but further
        // candidates get no picture and so stay text.
        const TEmoticon* entry = pictures < kMaxMessagePictures ? table.Find(found.Code) : nullptr;
        if (entry) {
            found.Picture = *entry;
            ++pictures;
        }
        found.End = match.capturedEnd(0);
        from = found.End;
        matches.push_back(std::move(found));
    }
    return matches;
}

// For "hi :) you" the pieces are "hi", picture 0 of the first list and "you": the blank before the
// code is chopped and the one after it is skipped.
std::vector<TTextPiece> SplitTextWithEmoticons(const TEmoticonCodeTable& table, const QString& text)
{
    std::vector<TTextPiece> pieces;
    QString pending;
    qsizetype end = 0;
    for (const TEmoticonMatch& match : MatchEmoticons(table, text)) {
        pending += match.Before;
        if (match.Picture) {
            // Only the first picture can meet a blank the view already holds: later ones
            // follow text of this list or another picture.
            const bool deleteBlankBefore = pieces.empty() && pending.isEmpty();
            // Only one blank goes; of two blanks before a code, one stays.
            if (pending.endsWith(u' '))
                pending.chop(1);
            // Pictures that follow each other directly, or with one blank between them, get no
            // empty text piece between them.
            if (!pending.isEmpty())
                pieces.push_back({ pending, std::nullopt, false });
            pending.clear();
            pieces.push_back({ QString(), match.Picture, deleteBlankBefore });
        } else {
            // An unknown code goes back into the pending text, so it ends up in one piece with its
            // neighbours.
            pending += match.Code;
        }
        // A tab or line break after a picture is kept; only a plain blank vanishes.
        if (match.End < text.size() && !(match.Picture && match.After == u" "_s))
            pending += match.After;
        end = match.End;
    }
    pending += text.mid(end);
    if (!pending.isEmpty())
        pieces.push_back({ pending, std::nullopt, false });
    return pieces;
}

} // namespace rilo
