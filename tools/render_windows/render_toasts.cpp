// The toasts in their main states, slid fully in, and the states of an image button.

#include "render_registry.h"

#include "core/timer.h"
#include "ui/image_button.h"
#include "ui/image_list.h"
#include "ui/public_function_skin.h"
#include "ui/riser_window.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Timers that run only when the renderer says so, so that slides end without waiting.
class TStepTimers {
public:
    // Enters itself in the owner's list when built and leaves it when destroyed, so the list holds
    // live timers only. This needs the owner to outlive its timers and to stay at the same
    // address.
    class TStepTimer : public rilo::TTimer {
    public:
        explicit TStepTimer(TStepTimers& owner)
            : owner_(owner)
        {
            owner_.timers_.push_back(this);
        }
        ~TStepTimer() override { std::erase(owner_.timers_, this); }
        void SetHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
        // Ignored, so running a handler does not end the timer: it stays active until Stop is
        // called or its interval changes through Start.
        void SetSingleShot(bool) override { }
        void Start(int intervalMs) override
        {
            active_ = true;
            interval_ = intervalMs;
        }
        void Stop() override { active_ = false; }
        bool IsActive() const override { return active_; }

    private:
        friend class TStepTimers;
        TStepTimers& owner_;
        std::function<void()> handler_;
        int interval_ = 0;
        bool active_ = false;
    };

    rilo::TTimerSource Source()
    {
        return [this] { return std::make_unique<TStepTimer>(*this); };
    }

    // Runs the slide steps until every slide has ended (display times keep waiting).
    void FinishSlides()
    {
        // Makes passes over the timers until one pass runs no handler. It ends because a finished
        // slide stops its timer or starts it with another interval; a slide that did neither would
        // loop here forever.
        for (bool stepped = true; stepped;) {
            stepped = false;
            // Walks a copy, because a handler that creates a timer adds to timers_ and would
            // invalidate the iterators.
            for (TStepTimer* timer : std::vector(timers_)) {
                // The interval tells slide timers from the rest: a timer started with any other
                // interval, such as a display time, is left waiting, so the toast stays up for its
                // picture.
                if (timer->active_ && timer->interval_ == rilo::TRiserForm::kStepMs && timer->handler_) {
                    timer->handler_();
                    stepped = true;
                }
            }
        }
    }

private:
    std::vector<TStepTimer*> timers_;
};

// A toast manager on a 1024 x 768 screen with the panel at the bottom.
struct TToastDesk {
    TToastDesk()
    {
        rilo::TRiserEnvironment environment;
        environment.Timers = timers.Source();
        // The second rectangle is the area left free by the panel: 768 - 738 leaves 30 pixels at
        // the bottom.
        environment.Screen = [] { return std::pair { QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 738) }; };
        manager = std::make_unique<rilo::TRiserWindowMgr>(std::move(environment));
    }

    // The toast of the kind and key as the user sees it, slid in: cut at its corners, on the
    // desktop's colour.
    QWidget& Toast(const QString& key, int kind = 0)
    {
        timers.FinishSlides();
        // The toast must already have been shown under this key and kind, since the result of the
        // lookup is used without a test.
        rilo::TRiserForm& toast = *manager->FindToast(rilo::RiserKey(kind, key));
        toast.show();
        QApplication::processEvents();
        QPixmap seen(toast.size());
        seen.fill(QColor(0x3a, 0x6e, 0xa5));
        QPainter painter(&seen);
        // An empty mask means that the toast is not cut. Clipping to an empty region would paint
        // nothing, so the full rectangle is used then.
        painter.setClipRegion(toast.mask().isEmpty() ? QRegion(toast.rect()) : toast.mask());
        painter.drawPixmap(0, 0, toast.grab());
        painter.end();
        auto* view = new QLabel;
        view->setPixmap(seen);
        view->resize(seen.size());
        // The desk owns the label, so the returned reference stays valid until the desk is
        // destroyed.
        views.emplace_back(view);
        return *view;
    }

    // Declared before the manager, so it is destroyed after it: timers that the manager's toasts
    // still hold take themselves off this list.
    TStepTimers timers;
    std::unique_ptr<rilo::TRiserWindowMgr> manager;
    std::vector<std::unique_ptr<QLabel>> views;
};

} // namespace

RILO_RENDER("toast")
{
    // The desk has to exist before the first ShowRiser, which is given no manager although its
    // toast is then looked up in this one.
    TToastDesk desk;
    rilo::ShowRiser(nullptr, u"非法的配置文件"_s);
    shots.Shot("plain", desk.Toast(QString()));

    rilo::ShowRiser(nullptr, u"收到用户(bob)的文件传输请求，文件大小 2.4 MB。"_s, 22, 0, u"link"_s, false, -1,
        u"点击这里查看"_s, [] {});
    shots.Shot("link", desk.Toast(u"link"_s));

    rilo::ShowRiser(nullptr,
        u"您的好友发来了一条很长的消息，需要在这里完整地显示出来，看看文字能不能放得下。"_s, 22, 0, u"long"_s,
        false, -1, u"点击这里添加对方为联系人并查看详细资料"_s, [] {});
    shots.Shot("long-link", desk.Toast(u"long"_s));

    rilo::ShowRiserAction(
        nullptr, u"收到新的语音留言，点击这里查看!"_s, QString(), [] {}, u"AudioInfo"_s, 2);
    // This toast has an empty key like the plain one, and is told apart by its kind, 2.
    shots.Shot("action", desk.Toast(QString(), 2));

    // Tags in the message and in the link text should appear as typed, with nothing bold and no
    // anchor made from them.
    rilo::ShowRiser(nullptr, u"<b>不是粗体</b> <a href=\"x\">不是链接</a>"_s, 22, 0, u"markup"_s, false, -1,
        u"<i>peer</i>"_s, [] {});
    shots.Shot("markup-as-text", desk.Toast(u"markup"_s));
}

RILO_RENDER("toast-stack")
{
    TToastDesk desk;
    const QString names[] = { u"alice"_s, u"bob"_s, u"carol"_s };
    for (const QString& name : names)
        rilo::ShowRiser(nullptr, name + u" 已经联机."_s, 22, 0, name + u"_online"_s);
    // Slots and positions go into the file names, so the slides must be over first. A toast in
    // slot 1 at y 500 gives "slot1-y500".
    desk.timers.FinishSlides();
    for (const rilo::TRiserForm* toast : desk.manager->Toasts())
        shots.Shot(u"slot%1-y%2"_s.arg(toast->Slot()).arg(toast->y()), desk.Toast(toast->Key()));
}

RILO_RENDER("image-button")
{
    // The toast's close button in each of its states, four times as large.
    rilo::TImageList list(17, 15);
    rilo::LoadImageListStrip(list, u":/pictures/riser/close_buttons.png"_s, nullptr, 4, 0);
    QWidget sheet;
    sheet.resize(4 * 90, 90);
    const char16_t* const names[] = { u"离开 0", u"禁用 1", u"按下 2", u"进入 3" };
    for (int index = 0; index < 4; ++index) {
        auto* button = new rilo::TImageButton(&sheet);
        // Each state has a column 90 pixels wide, so button 2 starts at 2 * 90 + 10 = 190. The
        // size 68 x 60 is four times the 17 x 15 image.
        button->setGeometry(index * 90 + 10, 10, 68, 60);
        button->setScaledContents(true);
        button->SetImageList(&list);
        button->ShowImage(index);
        auto* caption = new QLabel(QString::fromUtf16(names[index]), &sheet);
        caption->setGeometry(index * 90 + 10, 70, 80, 18);
    }
    shots.Shot("states", sheet);
}
