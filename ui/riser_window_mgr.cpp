/*
 * Keeps the toasts on screen in slots, decides which window a request goes to, and gives the
 * windows their place, opacity, timers and pictures. A request runs through Take, which finds the
 * toast of a key or makes one, gets its content, and ends in Present, which shows, sounds and
 * slides it. list_ maps keys to toasts in slot order, while forms_ holds the windows still alive
 * so that the destructor can free them.
 */
#include "ui/riser_window_mgr.h"

#include "core/pref_controller.h"
#include "ui/image_list.h"
#include "ui/public_function.h"
#include "ui/riser_window.h"
#include "ui/sound_player.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Not owned. The first manager made sets it and that manager's destructor clears it, so a second
// one made meanwhile doesn't take over.
TRiserWindowMgr* instance = nullptr;

// The kind picture's strip: 24-pixel cells side by side.
constexpr char16_t kKindImagesFile[] = u":/pictures/lists/ImgLst24b.png";

std::pair<QRect, QRect> PrimaryScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return { screen->geometry(), screen->availableGeometry() };
}

bool IsFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

TRiserWindowMgr::TRiserWindowMgr(TRiserEnvironment environment)
    : environment_(std::move(environment))
{
    if (!instance)
        instance = this;
}

TRiserWindowMgr::~TRiserWindowMgr()
{
    if (instance == this)
        instance = nullptr;
    list_.clear();
    // The loop ends because a freed form calls Detach, which takes it out of forms_.
    while (!forms_.empty())
        delete forms_.back();
}

TRiserWindowMgr* TRiserWindowMgr::Instance()
{
    return instance;
}

TRiserForm* TRiserWindowMgr::FindToast(const QString& key) const
{
    for (const auto& [itemKey, form] : list_) {
        if (itemKey.compare(key, Qt::CaseInsensitive) == 0)
            return form;
    }
    return nullptr;
}

int TRiserWindowMgr::FirstFreeSlot() const
{
    // The list is in slot order, so the first position whose toast has another slot number is a
    // gap: with slots 0, 1 and 3 taken, position 2 holds slot 3 and 2 is returned. An entry whose
    // window is gone counts as free too.
    for (size_t position = 0; position < list_.size(); ++position) {
        if (!list_[position].second || list_[position].second->Slot() != int(position))
            return int(position);
    }
    return int(list_.size());
}

void TRiserWindowMgr::Register(TRiserForm* form)
{
    // Inserting at the slot's own position keeps the order FirstFreeSlot relies on; the clamp
    // keeps the position within the list.
    const size_t position = std::min(size_t(std::max(form->Slot(), 0)), list_.size());
    list_.insert(list_.begin() + qsizetype(position), { form->Key(), form });
}

void TRiserWindowMgr::Unregister(const QString& key)
{
    const auto found = std::find_if(list_.begin(), list_.end(),
        [&](const auto& item) { return item.first.compare(key, Qt::CaseInsensitive) == 0; });
    if (found != list_.end())
        list_.erase(found);
}

void TRiserWindowMgr::Detach(TRiserForm* form)
{
    // Matches by pointer rather than by key, so a toast whose key was already unregistered is
    // still dropped from forms_.
    std::erase(forms_, form);
    std::erase_if(list_, [form](const auto& item) { return item.second == form; });
}

std::vector<TRiserForm*> TRiserWindowMgr::Toasts() const
{
    std::vector<TRiserForm*> toasts;
    for (const auto& item : list_)
        toasts.push_back(item.second);
    return toasts;
}

TRiserForm* TRiserWindowMgr::Take(const QString& key, QWidget* owner, bool& isNew)
{
    // An empty key gets a fresh unique one, which matches no toast on screen, so a new window
    // opens.
    const QString used = key.isEmpty() ? QUuid::createUuid().toString(QUuid::WithBraces).toUpper() : key;
    TRiserForm* form = FindToast(used);
    isNew = !form;
    if (isNew) {
        form = new TRiserForm(*this, 22, used, FirstFreeSlot());
        form->SetOwnerWindow(owner);
    }
    return form;
}

void TRiserWindowMgr::Present(TRiserForm& form, bool isNew, bool reshow, int soundKind)
{
    if (isNew)
        form.ShowNoActivate();
    // A toast already on screen has its new text by now; without reshow it neither sounds nor
    // slides again.
    if (!isNew && !reshow)
        return;
    if (soundKind >= 0)
        PlayNotifySound(soundKind);
    form.StartSlide(true);
}

void TRiserWindowMgr::ShowToast(const QString& text, QWidget* owner, const QString& linkText,
    TRiserHandler linkHandler, int soundKind, bool reshow, const QString& key)
{
    bool isNew = false;
    TRiserForm* form = Take(key, owner, isNew);
    form->SetContent(text);
    form->SetLink(linkText, std::move(linkHandler));
    Present(*form, isNew, reshow, soundKind);
}

void TRiserWindowMgr::ShowActionToast(const QString& text, const QVariant& data, int soundKind, bool reshow,
    const QString& key, QWidget* owner, const QString& actionName, TRiserHandler clickHandler)
{
    bool isNew = false;
    TRiserForm* form = Take(key, owner, isNew);
    form->SetContent(text);
    // Take sets the owner just for a new toast, so a reused one gets it here, together with its
    // new click handler.
    form->SetOwnerWindow(owner);
    form->SetAction(data, actionName, std::move(clickHandler));
    Present(*form, isNew, reshow, soundKind);
}

void TRiserWindowMgr::PlayNotifySound(int kind)
{
    const QString file = NotifySoundFile(Prefs(), environment_.ProgramFolder, kind);
    if (!file.isEmpty())
        PlayWaveFile(file, false);
}

void TRiserWindowMgr::PlayWaveFile(const QString& file, bool onlyWhenQuiet)
{
    if (environment_.Player)
        environment_.Player->PlayWave(file, onlyWhenQuiet);
}

TRiserPlace TRiserWindowMgr::PlaceOfSlot(int slot) const
{
    const auto [screen, area] = environment_.Screen ? environment_.Screen() : PrimaryScreen();
    const int edge = TaskbarEdge(PanelRectFromWorkArea(screen, area), screen.width(), screen.height());
    const int width = TRiserForm::kWidth;
    const int height = TRiserForm::kHeight;
    // At least 1, since the slot is taken modulo these counts and a missing screen gives an empty
    // rectangle. In an area 1920 pixels wide 9 toasts fit side by side, so slot 9 wraps round to
    // place 0.
    const int across = std::max(area.width() / width, 1);
    const int upwards = std::max(area.height() / height, 1);
    const int areaRight = area.left() + area.width();
    const int areaBottom = area.top() + area.height();
    switch (edge) {
    case 0:
        slot %= across;
        return { area.left() + slot * width, area.height() };
    case 1:
        slot %= upwards;
        return { area.width() - width, area.top() + slot * height + height };
    case 2:
        slot %= across;
        return { areaRight - slot * width - width, area.height() };
    default:
        slot %= upwards;
        return { area.width() - width, areaBottom - slot * height };
    }
}

// A stored value of 0 is raised to 60 and gives about 0.24; 255 gives 1.0.
double TRiserWindowMgr::ToastOpacity() const
{
    const TPrefController* prefs = Prefs();
    if (!prefs || !prefs->GetBool(u"toast_alpha"_s))
        return 1.0;
    // The preferences dialog offers 60 to 255; a toast never turns invisible.
    return std::clamp(prefs->GetInt(u"toast_alpha_val"_s), 60, 255) / 255.0;
}

std::unique_ptr<TTimer> TRiserWindowMgr::MakeTimer() const
{
    return rilo::MakeTimer(environment_.Timers);
}

const TImageList& TRiserWindowMgr::KindImages() const
{
    if (!kindImages_) {
        kindImages_ = std::make_unique<TImageList>(24, 24);
        const QImage strip(QString::fromUtf16(kKindImagesFile));
        // A strip 60 pixels wide yields two cells and the last 12 pixels are dropped. A strip that
        // is missing or too low leaves the list empty, and it isn't read again.
        for (int x = 0; !strip.isNull() && strip.height() >= 24 && x + 24 <= strip.width(); x += 24)
            kindImages_->Add(strip.copy(x, 0, 24, 24));
    }
    return *kindImages_;
}

const TPrefController* TRiserWindowMgr::Prefs() const
{
    return environment_.Prefs ? environment_.Prefs() : nullptr;
}

QString NotifySoundFile(const TPrefController* prefs, const QString& programFolder, int kind)
{
    static const char16_t* const builtIn[] = { u"Rilo/Wave/MessageSound.wav", u"Rilo/Wave/SystemSound.wav",
        u"Rilo/Wave/CalledSound.wav", u"Rilo/Wave/HangUp.wav" };
    static const char16_t* const prefKeys[] = { u"RosterSound_path", u"SysSound_path", u"UserSound_path" };
    if (!prefs || !prefs->GetBool(u"notify_sounds"_s) || kind < 0 || kind > 3)
        return {};
    // Kind 3 has no preference path, and this test keeps the index inside prefKeys. A chosen file
    // that doesn't exist falls through to the built-in one.
    if (kind < 3) {
        const QString chosen = prefs->GetString(QString::fromUtf16(prefKeys[kind]));
        if (IsFile(chosen))
            return chosen;
    }
    const QString file = QDir(programFolder).filePath(QString::fromUtf16(builtIn[kind]));
    return IsFile(file) ? file : QString();
}

} // namespace rilo
