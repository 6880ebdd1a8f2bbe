#pragma once

// The SMS files of an account: the remembered recipient texts (own user + "_user.xml", root
// SmsUser), the remembered signatures ("_nick.xml", SmsNick) and every received SMS (".xml",
// SmsHistory). Each is UTF-8 XML and a CR LF, one root whose "count" says how many children
// are read.
//
// A remembered text is written as the content of an "item" child. Files of older clients name
// each child after its text instead, which is not XML for most texts (digits first, blanks,
// ";"); such files are read too.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace rilo {

class TXMLTag;

inline constexpr char kSmsUserRoot[] = "SmsUser";
inline constexpr char kSmsNickRoot[] = "SmsNick";
inline constexpr char kSmsHistoryRoot[] = "SmsHistory";

// The three files in the folder (which ends in "/") for the own user.
QString SmsUserFile(const QString& folder, const QString& ownUser);
QString SmsNickFile(const QString& folder, const QString& ownUser);
QString SmsHistoryFile(const QString& folder, const QString& ownUser);

// The texts of a recipient or signature file; empty when it is missing or unreadable.
QStringList ReadSmsTexts(const QString& fileName);
// Writes the texts under the root; an empty list writes nothing. False when writing failed.
bool WriteSmsTexts(const QString& fileName, const QString& root, const QStringList& texts);

// The received SMS elements of the history file, oldest first.
std::vector<std::unique_ptr<TXMLTag>> ReadSmsHistory(const QString& fileName);
bool WriteSmsHistory(const QString& fileName, const std::vector<std::unique_ptr<TXMLTag>>& messages);

} // namespace rilo
