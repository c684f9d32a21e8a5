// ScriptedPrompt: answers message boxes and file dialogs from a script, and records what
// was asked, so window tests run without a person. It installs itself into a prompt seam
// (the application context's) for its own lifetime.
#pragma once

#include "core/common/UserPrompt.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <optional>

namespace korvane::test {

class ScriptedPrompt final : public UserPrompt {
public:
    explicit ScriptedPrompt(PromptSeam &seam) : m_seam(seam) { m_previous = seam.install(this); }
    ~ScriptedPrompt() override { m_seam.install(m_previous); }

    // Queued answers, used in order; when the queue is empty the default button answers.
    void answer(MsgAnswer a) { m_answers.push_back(a); }
    // Queued file-dialog results, used in order; an unqueued dialog is cancelled.
    void choose(const QString &path) { m_files.push_back(path); }
    void cancelFileDialog() { m_files.push_back(QString()); }

    MsgAnswer message(QObject *, const MessageRequest &r) override
    {
        messages.append(r);
        if (m_answers.empty()) {
            // A loop that keeps asking (Retry...) ends on the last button instead of hanging
            // the test; the recorded messages then show what went on.
            if (++m_unscripted > 100)
                return buttonAnswer(r.buttons, buttonCount(r.buttons));
            return buttonAnswer(r.buttons, r.defaultButton);
        }
        const MsgAnswer a = m_answers.front();
        m_answers.pop_front();
        return a;
    }

    std::optional<QString> fileDialog(QObject *, const FileDialogRequest &r) override
    {
        dialogs.append(r);
        if (m_files.empty())
            return std::nullopt;
        const QString f = m_files.front();
        m_files.pop_front();
        if (f.isNull())
            return std::nullopt;
        return f;
    }

    QList<MessageRequest> messages;
    QList<FileDialogRequest> dialogs;

private:
    PromptSeam &m_seam;
    UserPrompt *m_previous = nullptr;
    std::deque<MsgAnswer> m_answers;
    int m_unscripted = 0;
    std::deque<QString> m_files; // a null text stands for Cancel
};

} // namespace korvane::test
