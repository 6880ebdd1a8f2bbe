#pragma once

// The accept and refuse links of a file offer carry a 48-character trailer behind their
// visible text: the task id text (38), the offer span's start and length (4 digits each) and
// the button code ("01" accept, "02" refuse).

#include <QString>
#include <QUuid>

#include <optional>

namespace rilo {

constexpr int OfferLinkTrailerLength = 48;

struct TOfferLink {
    bool Valid = false;
    QString Text;
    QString GuidText;
    QUuid Guid;
    int Start = 0;
    int Length = 0;
    QString Button;
};

TOfferLink ParseOfferLink(const QString& linkText);

// The link text; nothing when the id text is not 38 characters, the button not 2, or a
// position does not fit in 4 digits (the trailer would no longer be 48 characters).
std::optional<QString> MakeOfferLinkText(
    const QString& text, const QString& guidText, int start, int length, const QString& button);

} // namespace rilo
