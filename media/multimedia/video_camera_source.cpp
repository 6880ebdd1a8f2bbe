// The cameras of this machine through Qt Multimedia.

#include "media/multimedia/qt_multimedia.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace rilo {

namespace {

// Cameras() cuts the list to this length, so names and indexes agree and an index runs from 0 to 9
// at most.
constexpr int MaxDrivers = 10;

// One camera feeding a sink through a capture session; each frame is turned into an image and
// scaled to the size given to Start.
class TCameraFrameSource : public TVideoFrameSource {
public:
    explicit TCameraFrameSource(const QCameraDevice& device)
        : camera_(device)
    {
        session_.setCamera(&camera_);
        session_.setVideoSink(&sink_);
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& frame) {
            if (!running_ || !OnFrame)
                return;
            const QImage picture = frame.toImage();
            // The aspect ratio is not kept: a 1280x720 frame with 320x240 asked for is squeezed to
            // exactly 320x240.
            if (!picture.isNull())
                OnFrame(picture.scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        });
        QObject::connect(&camera_, &QCamera::activeChanged, &camera_, [this](bool active) {
            // Stop clears running_ before it stops the camera, so OnEnded reports only an end that
            // nobody here asked for.
            if (!active && running_) {
                running_ = false;
                if (OnEnded)
                    OnEnded();
            }
        });
    }

    bool Start(QSize size) override
    {
        if (size.isEmpty())
            return false;
        size_ = size;
        // Set before the start, so that a frame or a deactivation arriving during it is not
        // ignored.
        running_ = true;
        camera_.start();
        // A camera may become active only later, so one that is inactive but reports no error
        // counts as started.
        running_ = camera_.isActive() || camera_.error() == QCamera::NoError;
        return running_;
    }
    void Stop() override
    {
        running_ = false;
        camera_.stop();
    }
    bool Running() const override { return running_; }
    QSize FrameSize() const override { return size_; }

private:
    QCamera camera_;
    QMediaCaptureSession session_;
    QVideoSink sink_;
    QSize size_;
    bool running_ = false;
};

class TCameraVideoDevices : public TVideoDevices {
public:
    QStringList DriverNames() override
    {
        QStringList names;
        for (const QCameraDevice& device : Cameras())
            names.append(device.description());
        return names;
    }
    std::unique_ptr<TVideoFrameSource> OpenDriver(int index) override
    {
        // The list is read anew, so an index from DriverNames fits only while the cameras stay the
        // same.
        const QList<QCameraDevice> cameras = Cameras();
        if (index < 0 || index >= cameras.size())
            return nullptr;
        return std::make_unique<TCameraFrameSource>(cameras[index]);
    }

private:
    static QList<QCameraDevice> Cameras() { return QMediaDevices::videoInputs().mid(0, MaxDrivers); }
};

} // namespace

std::unique_ptr<TVideoDevices> MakeQtCameras()
{
    return std::make_unique<TCameraVideoDevices>();
}

} // namespace rilo
