#pragma once
// What a window system must do for a dialog: create its controls from a template,
// read and set them by id, run timers and the message loop. Two backends exist:
// the real window, and one in memory that draws nothing (for tests and -headless).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Time.h"
#include "Win32Toolbox/DialogTemplate.h"

namespace cv
{
class FriendlyDialog;

// Notification codes carried by command messages.
enum NotifyCode : int
{
    NOTIFY_Clicked = 0,          // buttons, check boxes, radio buttons, menu commands, clickable labels
    NOTIFY_SelectionChange = 1,  // drop-down lists
    NOTIFY_EditChange = 0x300,   // edits, after the text changed
};

enum class DialogMessageType
{
    e_InitDialog,
    e_Command,         // m_Id: control or menu command id; m_Code: NotifyCode
    e_DateTimeChange,  // m_Id: the time picker
    e_Timer,           // m_Id: timer id
    e_Size,            // m_Width, m_Height: new client size in pixels
    e_Close,           // the close box
    e_Paste,           // a paste into an edit whose pastes are intercepted (m_Id)
};

struct DialogMessage
{
    DialogMessageType m_Type = DialogMessageType::e_Command;
    int m_Id = 0;
    int m_Code = 0;
    int m_Width = 0;
    int m_Height = 0;
};

// One part of a status bar: icon (0 for none), width in pixels, tooltip and text.
struct StatusBarPart
{
    int m_IconId = 0;
    int m_Width = 0;
    std::string m_Tooltip;
    std::string m_Text;
    bool operator==(const StatusBarPart&) const = default;
};

class DialogBackend
{
public:
    virtual ~DialogBackend() = default;

    // Builds the window and its controls (not yet visible) and hands the owner the
    // e_InitDialog message. False when the window cannot be made.
    virtual bool Create(const DialogTemplate& dialogTemplate, FriendlyDialog& owner) = 0;
    virtual void Show() = 0;
    virtual void Destroy() = 0;
    virtual bool HasControl(int id) const = 0;

    virtual std::string GetText(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual void SetCueBanner(int id, const std::string& text) = 0;
    virtual bool IsEnabled(int id) const = 0;
    virtual void SetEnabled(int id, bool enabled) = 0;
    virtual bool IsChecked(int id) const = 0;
    virtual void SetChecked(int id, bool checked) = 0;

    virtual int GetSelection(int id) const = 0;  // -1 when nothing is selected
    virtual void SetSelection(int id, int index) = 0;
    virtual void ClearItems(int id) = 0;
    virtual void AddItem(int id, const std::string& text) = 0;
    virtual std::vector<std::string> GetItems(int id) const = 0;

    // A time picker's value: the moment after 1601-01-01 00:00 it shows.
    virtual Duration GetDateTime(int id) const = 0;
    virtual void SetDateTime(int id, Duration value) = 0;
    virtual void SetDateTimeFormat(int id, const std::string& format) = 0;

    virtual void SetIcon(int id, int iconId) = 0;  // icon controls and icon buttons
    virtual int GetIcon(int id) const = 0;         // 0 when none
    virtual void SetWindowIcon(int iconId) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual std::string GetTitle() const = 0;
    virtual void SetMenuCheck(int commandId, bool checked) = 0;
    virtual bool IsMenuChecked(int commandId) const = 0;

    // Replaces an edit's selection (or inserts at the caret) as typing would, undoable.
    virtual void ReplaceSelection(int id, const std::string& text) = 0;
    // Pastes into that edit arrive as e_Paste messages instead of pasting.
    virtual void InterceptPaste(int id) = 0;
    // Shows the end of a multi-line edit's text.
    virtual void ScrollToEnd(int id) = 0;
    // Adds text at the end of a multi-line edit without resending what it holds, then
    // drops its oldest lines so that at most maxBytes of the text stay (TextTailStart).
    // A view that showed its end goes on showing it.
    virtual void AppendText(int id, std::string_view text, size_t maxBytes) = 0;
    // A concealed edit shows its text as dots while it does not have the focus;
    // GetText still returns the text.
    virtual void SetConcealed(int id, bool concealed) = 0;
    virtual void Redraw(int id) = 0;
    virtual void SetStatusParts(int id, const std::vector<StatusBarPart>& parts) = 0;
    virtual std::vector<StatusBarPart> GetStatusParts(int id) const = 0;

    // Positions in client pixels.
    virtual PixelRect GetControlRect(int id) const = 0;
    virtual void MoveControl(int id, const PixelRect& rect) = 0;
    virtual PixelRect GetClientRect() const = 0;
    // The smallest and largest client size the operator may give the window; a
    // maximum of 0 leaves that direction free.
    virtual void SetClientSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) = 0;

    // Timers deliver e_Timer messages on the loop's thread.
    virtual void SetTimer(int timerId, uint32_t milliseconds) = 0;
    // Runs until Quit; returns the quit code.
    virtual int RunMessageLoop() = 0;
    // Ends the loop; may be called from any thread.
    virtual void Quit(int exitCode) = 0;
    // Runs the task on the loop's thread, after what is queued before it; may be called
    // from any thread. A task posted after the window is gone is dropped.
    virtual void PostTask(std::function<void()> task) = 0;
};
}  // namespace cv
