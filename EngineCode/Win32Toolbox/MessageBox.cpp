/*
 * Holds one process-wide presenter and shows a box only when an application exists, allows boxes
 * and has a presenter installed. Every message is logged with its answer.
 */
#include "Win32Toolbox/MessageBox.h"

#include "Application.h"
#include "Debug/Logger.h"

namespace cv
{
namespace
{
MessageBoxPresenter& Presenter()
{
    static MessageBoxPresenter s_Presenter;
    return s_Presenter;
}
}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    Presenter() = std::move(presenter);
}

int ShowMessageBoxText(uint32_t style, const std::string& text)
{
    int answer = MSGBOX_AnswerNone;
    Application* application = Application::GetInstance();
    // An empty presenter counts as none. The answer then stays MSGBOX_AnswerNone, and the message
    // is still logged.
    if (application != nullptr && application->CanShowMessageBoxes() && Presenter())
        answer = Presenter()(style, text, application->GetWindowTitle());
    CV_LOG(e_Important, e_Server, "[MessageBox] Message '%s' was answered by '%d' ", text, answer);
    return answer;
}
}  // namespace cv
