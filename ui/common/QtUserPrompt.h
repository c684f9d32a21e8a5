// QtUserPrompt: the prompt the windowed program installs; real Qt message boxes and
// file dialogs with the icons, buttons and titles the caller asks for.
#pragma once

#include "core/common/UserPrompt.h"

namespace korvane {

class QtUserPrompt final : public UserPrompt {
public:
    MsgAnswer message(QObject *parent, const MessageRequest &request) override;
    std::optional<QString> fileDialog(QObject *parent, const FileDialogRequest &request) override;
};

} // namespace korvane
