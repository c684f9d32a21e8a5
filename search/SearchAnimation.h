// SearchAnimation: the animation that plays in the search window while a search runs.
//
// Stand-in until the shared animation widget is available: a still picture filling the
// host that is shown only while "playing". createSearchAnimation() is the one place that
// makes it, so the real clip player replaces it there. The object is a child of `host`
// and dies with it.
#pragma once

#include <QLabel>

namespace korvane {

class SearchAnimation : public QLabel {
    Q_OBJECT
public:
    explicit SearchAnimation(QWidget *host, int clip);
    int clip() const { return m_clip; }
    // Plays from the first to the last frame, repeating until stop().
    void start();
    void stop();
    bool isPlaying() const { return m_playing; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_clip;
    bool m_playing = false;
};

// Opens clip `clip` (100, 200 or 300) centred in `host`, filling it, stopped.
SearchAnimation *createSearchAnimation(QWidget *host, int clip);

} // namespace korvane
