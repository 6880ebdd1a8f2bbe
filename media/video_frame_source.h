#pragma once

// Where the video chat's pictures come from: a camera through Qt Multimedia behind one small
// interface, or a synthetic moving pattern (tests, and machines without a camera).

#include "core/timer.h"

#include <QImage>
#include <QSize>
#include <QStringList>

#include <functional>
#include <memory>

namespace rilo {

class TVideoFrameSource {
public:
    virtual ~TVideoFrameSource() = default;
    // Starts delivering frames of the size (a camera's pictures are scaled to it); false when
    // the device does not start.
    virtual bool Start(QSize size) = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    // The size of the frames delivered.
    virtual QSize FrameSize() const = 0;

    // Every frame, on the GUI thread.
    std::function<void(const QImage&)> OnFrame;
    // The device stopped by itself (unplugged, taken by another program).
    std::function<void()> OnEnded;
};

// The capture drivers of this machine.
class TVideoDevices {
public:
    virtual ~TVideoDevices() = default;
    // The drivers' descriptions, at most 10, in driver-index order.
    virtual QStringList DriverNames() = 0;
    // The driver of that index; nullptr when there is none.
    virtual std::unique_ptr<TVideoFrameSource> OpenDriver(int index) = 0;
};

// A pattern that moves from frame to frame: colour bars with a bright square sliding over them.
class TSyntheticFrameSource : public TVideoFrameSource {
public:
    static constexpr int FrameIntervalMs = 66;

    explicit TSyntheticFrameSource(TTimerSource timers = {});
    bool Start(QSize size) override;
    void Stop() override;
    bool Running() const override { return running_; }
    QSize FrameSize() const override { return size_; }

    // Delivers the next frame now.
    void EmitFrame();
    int FramesEmitted() const { return frame_; }
    // The picture of frame n.
    static QImage Pattern(QSize size, int n);

private:
    std::unique_ptr<TTimer> timer_;
    QSize size_;
    bool running_ = false;
    int frame_ = 0;
};

// The synthetic pattern as the only driver.
class TSyntheticVideoDevices : public TVideoDevices {
public:
    explicit TSyntheticVideoDevices(TTimerSource timers = {})
        : timers_(std::move(timers))
    {
    }
    QStringList DriverNames() override;
    std::unique_ptr<TVideoFrameSource> OpenDriver(int index) override;

private:
    TTimerSource timers_;
};

// The cameras Qt Multimedia finds (media/multimedia.h), asked for at the first use; on a machine
// without one, the synthetic pattern.
std::unique_ptr<TVideoDevices> MakeCameraVideoDevices();

} // namespace rilo
