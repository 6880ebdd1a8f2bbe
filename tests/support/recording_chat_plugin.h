/*
 * Stands in for a chat plug-in and writes one line, prefixed with its name, for each callback it
 * logs. The list is shared, so several instances given the same one show the order in which they
 * were called. The constructor's result is answered by the before, after and receive callbacks,
 * while the others answer kOk.
 */
#pragma once

#include "plugins/automation.h"
#include "plugins/handle_table.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace rilo::test {

// A chat plug-in that logs its calls under its name and tags outgoing messages.
class RecordingChatPlugin : public TVexaPluginObject<IVEXAChatPlugin> {
public:
    RecordingChatPlugin(std::shared_ptr<QStringList> log, QString name, TResult result = kOk)
        : log_(std::move(log))
        , name_(std::move(name))
        , result_(result)
    {
    }
    TResult onBeforeMessage(VexaText* Body) override
    {
        // Logged before the body changes, so the line holds the text as it arrived: plug-in A
        // given "hi" logs "A before hi" and leaves "hi+A".
        Note(QStringLiteral("before ") + FromVexa(*Body));
        if (EmptiesBody)
            Body->clear();
        else
            *Body += u"+" + ToVexa(name_);
        return result_;
    }
    TResult onAfterMessage(VexaText* Body, VexaText* Additional_XML) override
    {
        Note(QStringLiteral("after ") + FromVexa(*Body));
        *Additional_XML = ToVexa(QStringLiteral("<%1/>").arg(name_));
        return result_;
    }
    TResult onKeyPress(const VexaText&) override { return kOk; }
    TResult onContextMenu(const VexaText&) override { return kOk; }
    TResult onRecvMessage(const VexaText& Body, const VexaText& xml) override
    {
        // The XML is reduced to a mark telling whether it starts as a message element.
        Note(QStringLiteral("recv ") + FromVexa(Body)
            + (FromVexa(xml).startsWith(QStringLiteral("<message")) ? QStringLiteral(" <message>")
                                                                    : QString()));
        return result_;
    }
    TResult onClose() override
    {
        Note(QStringLiteral("close"));
        return kOk;
    }
    TResult onMenu(const VexaText& ID) override
    {
        Note(QStringLiteral("menu ") + FromVexa(ID));
        return kOk;
    }
    TResult onNewWindow(int32_t HWND) override
    {
        // The handle is looked up during the call, so the line tells whether it was registered at
        // that moment.
        Note(QStringLiteral("window ")
            + (THandleTable::Instance().Find(HWND) ? QStringLiteral("live") : QStringLiteral("none")));
        return kOk;
    }
    TResult onAfterRecvMessage(const VexaText& Body, const VexaText&) override
    {
        Note(QStringLiteral("afterrecv ") + FromVexa(Body));
        return kOk;
    }

    // The plug-in empties the body before a send instead of tagging it.
    bool EmptiesBody = false;

private:
    // Dereferences log_ unchecked, so the constructor needs a non-null list.
    void Note(const QString& line) { log_->append(name_ + u' ' + line); }

    std::shared_ptr<QStringList> log_;
    QString name_;
    TResult result_;
};

} // namespace rilo::test
