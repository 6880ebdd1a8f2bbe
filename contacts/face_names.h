#pragma once

// Names and folders of portrait pictures.

#include "ui/public_function.h"

#include <QString>

namespace rilo {

// A new generated name: a new GUID's braced text followed by the extension (".jpg").
QString NewGuidName(const QString& extension);

// A picture name that came from outside (a peer's portrait id, a recorded file) as a plain name
// inside its folder; empty when it holds a separator, a drive or "..", or is empty, "." or "..".
QString PlainPortraitName(const QString& name);

// The folders of the portraits, each ending in "/": the built-in pictures in the program
// folder's "Face", and the folders the client writes ("FaceSet", "CustomFace"). A written folder
// is the program folder's when it is there or can be made there and takes files; otherwise the
// same name in the per-user data folder. Empty when neither can be used.
struct TPortraitFolders {
    QString FaceFolder;
    QString CustomFaceFolder;
    QString FaceSetFolder;

    static TPortraitFolders Of(const QString& programFolder);
};

// The folder programFolder + name + "/" when it exists or can be made and a file can be written
// in it, else the per-user data folder's one (made when missing); empty when neither works.
QString WritableProgramSubfolder(const QString& programFolder, const QString& name);

} // namespace rilo
