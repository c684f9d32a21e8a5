// ScriptedPrompt: answers message boxes and file dialogs from a script, and records what
// was asked, so window tests run without a person. Install it for the scope of a test.
#pragma once

#include "app/UserPrompt.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <optional>

namespace korvane::test {

class ScriptedPrompt final : public UserPrompt {
public:
    ScriptedPrompt() { m_previous = setPrompt(this); }
    ~ScriptedPrompt() override { setPrompt(m_previous); }

    // Queued answers, used in order; when the queue is empty the default button answers.
    void answer(MsgAnswer a) { m_answers.push_back(a); }
    // Queued file-dialog results; nullopt stands for Cancel.
    void choose(std::optional<QString> path) { m_files.push_back(std::move(path)); }

    MsgAnswer message(QObject *, const MessageRequest &r) override
    {
        messages.append(r);
        if (m_answers.empty())
            return buttonAnswer(r.buttons, r.defaultButton);
        const MsgAnswer a = m_answers.front();
        m_answers.pop_front();
        return a;
    }

    std::optional<QString> fileDialog(QObject *, const FileDialogRequest &r) override
    {
        dialogs.append(r);
        if (m_files.empty())
            return std::nullopt;
        auto f = m_files.front();
        m_files.pop_front();
        return f;
    }

    QList<MessageRequest> messages;
    QList<FileDialogRequest> dialogs;

private:
    UserPrompt *m_previous = nullptr;
    std::deque<MsgAnswer> m_answers;
    std::deque<std::optional<QString>> m_files;
};

} // namespace korvane::test
