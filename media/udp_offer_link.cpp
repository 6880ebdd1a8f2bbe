/*
 * Splits a link's text into its visible part and fixed-width trailer, and builds such a text.
 * Fields are found by position counted from the end, so the visible text may hold anything, but
 * both directions must agree on the widths.
 */
#include "media/udp_offer_link.h"

#include "media/udp_datagram.h"

namespace rilo {

namespace {

constexpr int GuidTextLength = 38;
constexpr int DigitsLength = 4;

// Refuses the signs and spaces that toInt would accept.
std::optional<int> Digits(const QString& text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return text.toInt();
}

} // namespace

TOfferLink ParseOfferLink(const QString& linkText)
{
    TOfferLink link;
    if (linkText.size() <= OfferLinkTrailerLength)
        return link;
    const qsizetype at = linkText.size() - OfferLinkTrailerLength;
    link.Text = linkText.left(at);
    link.GuidText = linkText.mid(at, GuidTextLength);
    link.Button = linkText.right(2);
    const auto guid = GuidFromText(link.GuidText);
    const auto start = Digits(linkText.mid(at + GuidTextLength, DigitsLength));
    const auto length = Digits(linkText.mid(at + GuidTextLength + DigitsLength, DigitsLength));
    // Text, GuidText and Button are already filled in here, so only Valid tells a failed parse.
    if (!guid || !start || !length)
        return link;
    link.Guid = *guid;
    link.Start = *start;
    link.Length = *length;
    link.Valid = true;
    return link;
}

std::optional<QString> MakeOfferLinkText(
    const QString& text, const QString& guidText, int start, int length, const QString& button)
{
    constexpr int limit = 9999;
    if (guidText.size() != GuidTextLength || button.size() != 2 || start < 0 || length < 0 || start > limit
        || length > limit)
        return std::nullopt;
    // Zero padding keeps the widths fixed: start 12 and length 5 give 00120005.
    return text + guidText
        + QStringLiteral("%1%2").arg(start, 4, 10, QChar(u'0')).arg(length, 4, 10, QChar(u'0')) + button;
}

} // namespace rilo
