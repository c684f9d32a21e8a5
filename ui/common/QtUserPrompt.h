// QtUserPrompt: the prompt the windowed program installs; real Qt message boxes and
// file dialogs with the icons, buttons and titles the caller asks for. A message without a
// title is titled with the AppName of the state it was given. Each message box is logged
// as it opens under the category korvane.prompt, level info (off unless asked for).
#pragma once

#include "core/common/UserPrompt.h"

namespace korvane {

struct AppState;

class QtUserPrompt final : public UserPrompt {
public:
    explicit QtUserPrompt(const AppState &state) : m_state(state) {}
    MsgAnswer message(QObject *parent, const MessageRequest &request) override;
    std::optional<QString> fileDialog(QObject *parent, const FileDialogRequest &request) override;

private:
    const AppState &m_state;
};

} // namespace korvane
