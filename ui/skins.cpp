/*
 * Reads a skin's menu colours and turns them into a Qt style sheet, finds the folder a skin is
 * loaded from or installed to, and hands the active skin to the open windows. Skins live under two
 * roots, one below the program folder and one in the user's data folder. A skin name goes through
 * PlainSkinName before it is joined to either root. The window registry remembers the last skin it
 * was given, so a window that registers later can still be dressed; an entry stays listed until
 * its TRegistration is reset or replaced.
 */
#include "ui/skins.h"

#include "core/app_folders.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "text/language_strings.h"
#include "ui/qe_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

struct TMenuColor {
    const char* child;
    const char* attribute;
    QColor TMenuStyleColors::*colour;
};

// The order counts, because reading stops at the first bad number. If the endcolor of memright is
// bad, the three colours above it are kept and the memmove and separator rows are not read.
constexpr std::array kMenuColors {
    TMenuColor { "memleft", "startcolor", &TMenuStyleColors::iconBarStart },
    TMenuColor { "memleft", "endcolor", &TMenuStyleColors::iconBarEnd },
    TMenuColor { "memright", "startcolor", &TMenuStyleColors::backgroundStart },
    TMenuColor { "memright", "endcolor", &TMenuStyleColors::backgroundEnd },
    TMenuColor { "memmove", "startcolor", &TMenuStyleColors::selectedStart },
    TMenuColor { "memmove", "endcolor", &TMenuStyleColors::selectedEnd },
    TMenuColor { "memseparator", "color", &TMenuStyleColors::separator },
};

// A rule painting the selector with a gradient from one colour to the other; empty when
// neither is set, one colour alone fills it plainly.
QString GradientRule(const char* selector, const QColor& start, const QColor& end)
{
    if (!start.isValid() && !end.isValid())
        return QString();
    const QColor from = start.isValid() ? start : end;
    const QColor to = end.isValid() ? end : start;
    // With y1 equal to y2 the gradient runs from left to right. name() gives #rrggbb, so any alpha
    // is dropped.
    return u"%1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %2, stop:1 %3); }\n"_s.arg(
        QLatin1String(selector), from.name(), to.name());
}

} // namespace

void ReadMenuStyleColors(const TXMLTag& style, TMenuStyleColors& colours)
{
    // A value that is no number ends the menu colours there; those set before it stay.
    for (const TMenuColor& colour : kMenuColors) {
        const TXMLTag* child = style.FirstChild(QString::fromLatin1(colour.child));
        const QString text = child ? child->GetAttr(QString::fromLatin1(colour.attribute)) : QString();
        // A missing child or attribute leaves the caller's colour as it was, and reading goes on.
        if (text.isEmpty())
            continue;
        int value = 0;
        if (!TryStrToInt(text, value))
            break;
        colours.*colour.colour = ColorFromValue(value);
    }
}

QString MenuStyleSheet(const TMenuStyleColors& colours)
{
    QString sheet = GradientRule("QMenu", colours.backgroundStart, colours.backgroundEnd)
        + GradientRule("QMenu::icon", colours.iconBarStart, colours.iconBarEnd)
        + GradientRule("QMenu::item:selected", colours.selectedStart, colours.selectedEnd);
    if (colours.separator.isValid())
        sheet += u"QMenu::separator { height: 1px; background: %1; }\n"_s.arg(colours.separator.name());
    return sheet;
}

QString SkinsRoot(const QString& programFolder)
{
    // "/opt/app" gives "/opt/app/Rilo/Skins/"; an empty folder stays empty, so the result is the
    // relative "Rilo/Skins/".
    const QString folder
        = programFolder.isEmpty() || programFolder.endsWith(u'/') ? programFolder : programFolder + u'/';
    return folder + u"Rilo/Skins/"_s;
}

namespace {

// The per-user skins root.
QString UserSkinsRoot()
{
    return UserDataFolder() + u"Skins/"_s;
}

// The folder exists (or is made) and takes a new file (probed as the data folder is).
bool TakesFiles(const QString& folder)
{
    return QDir().mkpath(folder) && TakesNewFiles(folder);
}

} // namespace

QString InstalledSkinsRoot(const QString& programFolder)
{
    const QString program = SkinsRoot(programFolder);
    // The program folder itself is never made here.
    if (!programFolder.isEmpty() && QFileInfo(programFolder).isDir() && TakesFiles(program))
        return program;
    const QString user = UserSkinsRoot();
    // An empty result means that neither root takes files.
    return TakesFiles(user) ? user : QString();
}

QString SkinRootOf(const QString& programFolder, const QString& name)
{
    const QString program = SkinsRoot(programFolder);
    const QString user = UserSkinsRoot();
    const QString plain = PlainSkinName(name);
    // The user's root wins only if it exists, is a different directory from the program's once
    // links are resolved, and holds a folder for this skin. Otherwise the program's root is
    // returned, even if the skin is not there.
    if (!plain.isEmpty() && QFileInfo(user).isDir()
        && QFileInfo(user).canonicalFilePath() != QFileInfo(program).canonicalFilePath()
        && QFileInfo(ResolveNoCase(user, plain)).isDir())
        return user;
    return program;
}

QString PlainSkinName(const QString& name)
{
    // Two dots are refused anywhere, so "a..b" gives an empty string just as "../a" does.
    if (name.isEmpty() || name == "."_L1 || name.contains(".."_L1) || name.contains(u'/')
        || name.contains(u'\\'))
        return QString();
    const bool control
        = std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c == u'\x7f'; });
    return control ? QString() : name;
}

TSkin ActiveSkin(const QString& programFolder, const QString& activeSkinPath)
{
    const QString name = PlainSkinName(activeSkinPath);
    // A name that is refused, such as one with a slash, gives a default TSkin.
    if (name.isEmpty())
        return TSkin {};
    TSkin skin;
    skin.folder = ResolveNoCase(SkinRootOf(programFolder, name), name) + u'/';
    skin.builtIn = name.compare(QStringView(kBuiltInSkinName), Qt::CaseInsensitive) == 0;
    return skin;
}

// ---------------------------------------------------------------------------------------
// The registry of open skinnable windows

TSkinnableWindows::TRegistration::TRegistration(TRegistration&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr))
    , ownerLife_(std::exchange(other.ownerLife_, {}))
    , id_(std::exchange(other.id_, 0))
{
}

TSkinnableWindows::TRegistration& TSkinnableWindows::TRegistration::operator=(TRegistration&& other) noexcept
{
    if (this != &other) {
        // Gives up the entry held so far; overwriting the id first would leave that window listed
        // with nothing to remove it.
        Reset();
        owner_ = std::exchange(other.owner_, nullptr);
        ownerLife_ = std::exchange(other.ownerLife_, {});
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void TSkinnableWindows::TRegistration::Reset()
{
    // The registration may outlive the registry, so owner_ is used only while ownerLife_ reports
    // it alive.
    if (owner_ && ownerLife_.Alive())
        owner_->Unregister(id_);
    owner_ = nullptr;
    id_ = 0;
}

TSkinnableWindows::~TSkinnableWindows() = default;

TSkinnableWindows::TRegistration TSkinnableWindows::Register(ISkinnableWindow& window)
{
    const int id = nextId_++;
    windows_.emplace_back(id, &window);
    // LoadSkin runs before the caller holds the registration. A built-in skin is not loaded here.
    if (active_ && !active_->builtIn)
        window.LoadSkin(*active_);
    return TRegistration(this, id);
}

void TSkinnableWindows::Unregister(int id)
{
    std::erase_if(windows_, [id](const auto& entry) { return entry.first == id; });
}

void TSkinnableWindows::LoadActiveSkinAtStart(const TSkin& skin)
{
    active_ = skin;
    if (skin.builtIn)
        return;
    ApplyActiveSkin(skin);
}

void TSkinnableWindows::ApplyActiveSkin(const TSkin& skin)
{
    // Set before the walk, so a window that registers during it, and is not in the copy, gets the
    // new skin from Register.
    active_ = skin;
    // A window may close while another is dressed: walk a copy and skip those gone.
    const auto windows = windows_;
    for (const auto& [id, window] : windows) {
        // If loading window 1 closes window 2, the copy still holds 2's pointer, but its id is no
        // longer in windows_ and it is skipped.
        const bool open = std::any_of(
            windows_.begin(), windows_.end(), [id](const auto& entry) { return entry.first == id; });
        if (open)
            window->LoadSkin(skin);
    }
}

} // namespace rilo
