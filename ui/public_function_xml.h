#pragma once

#include "ui/public_function.h"

#include <QString>

#include <memory>

namespace rilo {

class TSessionUi;
class TXMLTag;

// The first element of the file; nullptr when it is missing or holds no complete element.
std::unique_ptr<TXMLTag> LoadXmlFile(const QString& path);

// Writes the element as the client writes its XML files (UTF-8, CR LF after every line).
// Without room for it on the disk the user is told (the standard short toast) and nothing is
// written. False when nothing was written.
bool SaveXmlFile(const TXMLTag* element, const QString& path, TSessionUi* ui,
    const TFreeSpaceProbe& probe = FreeDiskSpace);

// A copy of an update element with every "f" attribute left out, text nodes included.
std::unique_ptr<TXMLTag> CopyWithoutFlag(const TXMLTag& update);

// Merges one element of an update file into its place below the target: a new element is
// copied; "f"="add" adds a list entry unless one with the same text exists; "f"="mod"
// changes the attributes and text of the existing element. Children merge the same way.
void MergeNode(TXMLTag& target, const TXMLTag& update);

// Merges the update file into the preferences file and deletes it. False, with the update
// file kept for the next start, when either file cannot be read or the merge cannot be saved.
bool MergeUpdateFile(const QString& prefsPath, const QString& updatePath, TSessionUi* ui,
    const TFreeSpaceProbe& probe = FreeDiskSpace);

} // namespace rilo
