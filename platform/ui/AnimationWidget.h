// AnimationWidget: the small looping pictures of the long operations.
//
// Three clips, 50x50 pixels each, their frames drawn by the program: 100 reading a disk
// (13 frames at 10 per second), 200 searching (13 frames at 10 per second), 300 writing an
// export (32 frames at 5 per second). The clip is centred in the widget and drawn over the
// parent's background. Main thread only, like every widget.
#pragma once

#include <QImage>
#include <QTimer>
#include <QVector>
#include <QWidget>

namespace platform {

class AnimationWidget : public QWidget {
    Q_OBJECT
public:
    explicit AnimationWidget(QWidget *parent = nullptr);

    // Loads a clip; false (and nothing loaded) for a number that is not a clip.
    bool open(int clip);
    // Plays frames from..to (-1: the last), `repeat` times (-1: without end).
    void play(int from = 0, int to = -1, int repeat = -1);
    void stop();

    int clip() const { return m_clip; }
    int frameCount() const { return int(m_frames.size()); }
    int framesPerSecond() const { return m_fps; }
    int currentFrame() const { return m_current; }
    bool isPlaying() const { return m_timer.isActive(); }
    static QSize clipSize() { return {50, 50}; }
    // Frame `index` of the open clip; a null image when out of range.
    QImage frame(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void advance();

    QVector<QImage> m_frames;
    QTimer m_timer;
    int m_clip = 0, m_fps = 0, m_current = 0;
    int m_from = 0, m_to = 0, m_repeat = 0;
};

} // namespace platform
