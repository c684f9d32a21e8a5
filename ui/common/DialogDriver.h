// DialogDriver: lets a test answer a modal dialog of type Dialog the way a user would.
//
// A dialog runs itself through DialogDriver<Dialog>::exec instead of QDialog::exec. With no
// step queued this is exec itself. With steps queued, the first one is taken and called once
// the dialog is up and running modally; it works the real controls (types, clicks) and is
// expected to end the dialog; a step that leaves it open gets it rejected, so a test never
// hangs. Steps are used in order, one per opening. In strict mode (tests) an opening with no
// step queued is rejected at once and counted, instead of waiting for a user. Main thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

namespace korvane {

template <class Dialog> class DialogDriver {
public:
    using Step = std::function<void(Dialog &)>;

    static void queue(Step step) { steps().push_back(std::move(step)); }
    static void clear()
    {
        steps().clear();
        unscripted() = 0;
    }
    static std::size_t pending() { return steps().size(); }
    static bool &strict()
    {
        static bool on = false;
        return on;
    }
    // Openings that found no step in strict mode.
    static int &unscripted()
    {
        static int n = 0;
        return n;
    }

    static int exec(Dialog &dialog)
    {
        if (!steps().empty()) {
            Step step = std::move(steps().front());
            steps().pop_front();
            QPointer<Dialog> d(&dialog);
            QTimer::singleShot(0, &dialog, [d, step = std::move(step)] {
                step(*d);
                if (d && d->isVisible())
                    d->reject();
            });
        } else if (strict()) {
            ++unscripted();
            QTimer::singleShot(0, &dialog, [d = QPointer<Dialog>(&dialog)] {
                if (d)
                    d->reject();
            });
        }
        return dialog.exec();
    }

private:
    static std::deque<Step> &steps()
    {
        static std::deque<Step> s;
        return s;
    }
};

} // namespace korvane
