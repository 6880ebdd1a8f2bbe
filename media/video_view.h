#pragma once

// The video windows' picture: the last frame drawn scaled into the view, black around it.

#include <QImage>
#include <QWidget>

namespace rilo {

// A picture drawn into the view, scaled to it, black around.
class TVideoView : public QWidget {
public:
    explicit TVideoView(QWidget* parent);
    void SetFrame(const QImage& frame);
    const QImage& Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
};

} // namespace rilo
