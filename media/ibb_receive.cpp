#include "media/ibb_receive.h"

#include "core/xml_tag.h"
#include "text/language_strings.h"

#include <QByteArray>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// A count of the packet's query: nothing when absent, -1 when it is no decimal of 0 or more.
std::optional<int> Count(const TXMLTag& query, const QString& name)
{
    if (!query.Attributes().Find(name))
        return std::nullopt;
    bool ok = false;
    const int value = query.GetAttr(name).toInt(&ok);
    return ok && value >= 0 ? value : -1;
}

} // namespace

TIbbFileReceiver::TIbbFileReceiver(TIbbReceiveView& view, const QString& filePath)
    : view_(view)
    , filePath_(filePath)
{
}

TIbbFileReceiver::~TIbbFileReceiver()
{
    EndStream();
    // A file not received whole is not kept.
    if (file_.isOpen()) {
        file_.close();
        if (!succeeded_)
            file_.remove();
    }
}

void TIbbFileReceiver::EndStream()
{
    if (zipOpen_)
        inflateEnd(&zip_);
    zipOpen_ = false;
}

bool TIbbFileReceiver::Open()
{
    file_.setFileName(view_.ReceiveTarget());
    if (file_.fileName().isEmpty() || !file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    EndStream();
    zip_ = {};
    zipOpen_ = inflateInit(&zip_) == Z_OK;
    return zipOpen_;
}

bool TIbbFileReceiver::WriteData(const QString& base64)
{
    if (!file_.isOpen() || !zipOpen_)
        return false;
    QByteArray input = QByteArray::fromBase64(base64.toLatin1());
    zip_.next_in = reinterpret_cast<Bytef*>(input.data());
    zip_.avail_in = static_cast<uInt>(input.size());
    char buffer[4096];
    qsizetype produced = 0;
    // All the packet holds, however much it inflates to (within reason). Inflate may take the
    // last input bytes while output of theirs still waits inside it: the buffer is emptied
    // until inflate leaves room in it, so that nothing of this packet waits for the next one
    // (after the last packet there is none).
    for (;;) {
        zip_.next_out = reinterpret_cast<Bytef*>(buffer);
        zip_.avail_out = sizeof buffer;
        const int result = inflate(&zip_, Z_NO_FLUSH);
        const qsizetype got = static_cast<qsizetype>(sizeof buffer - zip_.avail_out);
        produced += got;
        if (got > 0 && (produced > MaxPacketOutput || file_.write(buffer, got) != got))
            return false;
        written_ += got;
        // Z_BUF_ERROR: no input left and nothing more to give.
        if (result == Z_STREAM_END || result == Z_BUF_ERROR)
            break;
        if (result != Z_OK)
            return false;
        if (zip_.avail_in == 0 && zip_.avail_out > 0)
            break;
    }
    return true;
}

void TIbbFileReceiver::Fail()
{
    finished_ = true;
    view_.ShowStatus(LangStr("Transfer", "042_msg"));
    view_.Toast(LangStr("Transfer", "042_msg"));
    EndStream();
    if (file_.isOpen()) {
        file_.close();
        file_.remove();
    }
    view_.CloseWindow();
}

void TIbbFileReceiver::IbbPacketReceived(TXMLTag& iq)
{
    if (finished_)
        return;
    const QString type = iq.GetAttr(u"type"_s);
    if (type == "error"_L1) {
        finished_ = true;
        view_.CloseWindow();
        return;
    }
    TXMLTag* query = iq.FirstChild(u"query"_s);
    if (type != "set"_L1 || !query)
        return;
    const std::optional<int> seq = Count(*query, u"seq"_s);
    const std::optional<int> total = Count(*query, u"totalseq"_s);
    if (seq == -1 || total == -1)
        return Fail();
    if (seq)
        seq_ = *seq;
    if (total)
        total_ = *total;
    const TXMLTag* data = query->FirstChild(u"data"_s);
    if (data) {
        // Data nobody accepted, no block count, or a block beyond it: nothing sound can be
        // written.
        // Blocks come in order, each once: one that skips or repeats breaks the deflate stream.
        if (!accepted_ || total_ <= 0 || seq_ >= total_ || seq_ != nextSeq_)
            return Fail();
        view_.ShowProgress(static_cast<int>(qint64(seq_) * 100 / total_),
            static_cast<int>(std::lround(seq_ * 100.0 / total_)));
        if (seq_ == 0) {
            view_.ShowStatus(LangStr("Transfer", "039_msg"));
            if (!Open())
                return Fail();
        }
        if (!WriteData(data->Text()))
            return Fail();
        ++nextSeq_;
    }
    if (query->HasChild(u"close"_s)) {
        finished_ = true;
        view_.ShowProgress(100, 100);
        view_.ShowStatus(LangStr("Transfer", "036_msg"));
        EndStream();
        const bool whole = file_.isOpen() && total_ > 0 && nextSeq_ == total_;
        if (file_.isOpen())
            file_.close();
        if (whole) {
            succeeded_ = true;
            view_.ReceiveComplete();
            view_.Toast(LangStr("Transfer", "070_msg"));
            view_.LogTransferEvent(
                LangStr("Transfer", "026_msg") + filePath_ + u' ' + LangStr("Transfer", "053_msg"));
        } else {
            file_.remove();
            view_.ShowStatus(LangStr("Transfer", "045_msg"));
            view_.Toast(LangStr("Transfer", "046_msg"));
            view_.LogTransferEvent(
                LangStr("Transfer", "047_msg") + filePath_ + u' ' + LangStr("Transfer", "048_msg"));
        }
        view_.CloseWindow();
    }
}

} // namespace rilo
