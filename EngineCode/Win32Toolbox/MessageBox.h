#pragma once
// Message boxes: shown by the window toolkit when one is installed, always logged
// with the operator's answer.

#include <cstdint>
#include <functional>
#include <string>

#include <fmt/printf.h>

namespace cv
{
// Style flags and answers, with the values of the classic message-box interface.
enum MessageBoxStyle : uint32_t
{
    MSGBOX_Ok = 0x0,
    MSGBOX_OkCancel = 0x1,
    MSGBOX_YesNo = 0x4,
    MSGBOX_IconError = 0x10,
    MSGBOX_IconQuestion = 0x20,
    MSGBOX_IconWarning = 0x30,
    MSGBOX_IconInformation = 0x40,
    MSGBOX_ButtonMask = 0xF,
    MSGBOX_IconMask = 0xF0,
};
enum MessageBoxAnswer : int
{
    MSGBOX_AnswerNone = 0,
    MSGBOX_AnswerOk = 1,
    MSGBOX_AnswerCancel = 2,
    MSGBOX_AnswerYes = 6,
    MSGBOX_AnswerNo = 7,
};

// Shows a box and returns the answer. Installed by the window toolkit; without
// one no box can be shown.
using MessageBoxPresenter = std::function<int(uint32_t style, const std::string& text, const std::string& caption)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Shows the text (when the application allows boxes and a presenter exists),
// logs it with the answer and returns the answer; 0 when no box was shown.
int ShowMessageBoxText(uint32_t style, const std::string& text);

template <typename... Args>
int ShowMessageBox(uint32_t style, const char* format, const Args&... args)
{
    return ShowMessageBoxText(style, fmt::sprintf(format, args...));
}
}  // namespace cv
