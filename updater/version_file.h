#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace rilo::updater {

// The versions a version file ("conupdate.cfg", or the server's copy) holds: the patch version
// from <patch version="N">, and the launcher version from the text of <rilo> (0 without one).
struct TVersions {
    int Patch = 0;
    int Launcher = 0;

    bool operator==(const TVersions&) const = default;
};

// A number as the C library's atoi reads it: leading white space and a sign, the digits up to
// the first other character, 0 without digits; clamped to the range of int.
int TextToInt(const QString& text);

// The versions of a version document (the whole file); nothing when it does not begin with
// <upcontrol or has no <patch> with a version attribute.
std::optional<TVersions> ParseVersions(const QByteArray& document);

// The document with its launcher version set to the version: the text of an existing <rilo>
// is blanked and the number put before </rilo>; without <rilo>, the line
// "<rilo> N </rilo>\r\n" goes before </upcontrol>. Everything else keeps its bytes. Nothing
// when the document is not a version document.
std::optional<QByteArray> WithLauncherVersion(const QByteArray& document, int version);

// The package to fetch for the patch versions: "/patch/v2.rilo" (incremental) when the server
// is exactly one ahead, "/patch/v1.rilo" (full) for any other difference, empty when equal.
QString PackagePathFor(int localPatch, int serverPatch);

} // namespace rilo::updater
