/*
 * Keeps a whole dialog in memory. Create copies each addressable control of the template into a
 * map keyed by id. The setters and getters read and write those entries. The operator methods
 * (Type, Click, Select, PickDateTime, Paste) change a control, then pass the matching message to
 * the owning FriendlyDialog through Send. RunMessageLoop waits on an eventfd with a timeout set by
 * the nearest timer, runs posted tasks and fires due timers until Quit. PostTask and Quit touch
 * only the mutex-guarded task list, the atomics and the eventfd, so they can be called from
 * another thread while the loop runs.
 */
#include "Win32Toolbox/MemoryDialog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "Win32Toolbox/Clipboard.h"
#include "Win32Toolbox/DialogTools.h"
#include "Win32Toolbox/TextTail.h"

namespace cv
{
namespace
{
// Steady-clock milliseconds, so timer deadlines do not move when the wall clock is set.
uint64_t NowMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
}  // namespace

// The eventfd is nonblocking, so a wake write or a drain never stalls. When creation fails,
// m_WakeFd holds -1.
MemoryDialog::MemoryDialog() : m_WakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

MemoryDialog::~MemoryDialog()
{
    // Only a descriptor that eventfd actually returned is closed.
    if (m_WakeFd >= 0)
        ::close(m_WakeFd);
}

bool MemoryDialog::Create(const DialogTemplate& dialogTemplate, FriendlyDialog& owner)
{
    m_Template = dialogTemplate;
    m_Owner = &owner;
    m_Title = dialogTemplate.m_Caption;
    m_Client = ClientRectOfTemplate(dialogTemplate);
    for (const ControlTemplate& control : dialogTemplate.m_Controls)
    {
        // Controls without an id cannot be addressed, so they get no state. A repeated id reuses
        // one entry, and the later template control overwrites it.
        if (control.m_Id == CONTROL_NoId)
            continue;
        Control& state = m_Controls[control.m_Id];
        state.m_Kind = control.m_Kind;
        state.m_Style = control.m_Style;
        state.m_Text = control.m_Text;
        // Dialog units are turned into pixels once, here. MoveControl later replaces the rect
        // outright.
        state.m_Rect = DialogUnitsToPixels(control.m_X, control.m_Y, control.m_Width, control.m_Height);
    }
    for (const MenuItemTemplate& item : dialogTemplate.m_Menu)
    {
        // Only items with a nonzero command id get a check entry, and all of them start unchecked.
        if (item.m_CommandId != 0)
            m_MenuChecks[item.m_CommandId] = false;
    }
    owner.Bind();
    // e_InitDialog goes out only after every control and menu check exists, so the owner's handler
    // can already read and set them.
    Send({DialogMessageType::e_InitDialog});
    return true;
}

void MemoryDialog::Destroy()
{
    // Dropping the timers means a running loop fires none of them afterwards. Controls keep their
    // state.
    m_Visible = false;
    m_Timers.clear();
}

MemoryDialog::Control* MemoryDialog::Find(int id)
{
    auto it = m_Controls.find(id);
    return it != m_Controls.end() ? &it->second : nullptr;
}

const MemoryDialog::Control* MemoryDialog::Find(int id) const
{
    auto it = m_Controls.find(id);
    return it != m_Controls.end() ? &it->second : nullptr;
}

void MemoryDialog::Send(const DialogMessage& message)
{
    // Messages sent before Create, when there is no owner yet, are dropped.
    if (m_Owner != nullptr)
        m_Owner->HandleMessage(message);
}

bool MemoryDialog::HasControl(int id) const
{
    return Find(id) != nullptr;
}

std::string MemoryDialog::GetText(int id) const
{
    const Control* control = Find(id);
    // Only the text from m_TextStart on is visible. The bytes before it are trimmed log lines that
    // have not been erased yet.
    return control != nullptr ? control->m_Text.substr(control->m_TextStart) : std::string();
}

void MemoryDialog::SetText(int id, const std::string& text)
{
    if (Control* control = Find(id))
    {
        control->m_Text = text;
        // Replacing the text also resets the trimmed-prefix offset, so the whole new text is
        // visible.
        control->m_TextStart = 0;
    }
}

void MemoryDialog::SetCueBanner(int id, const std::string& text)
{
    if (Control* control = Find(id))
        control->m_CueBanner = text;
}

std::string MemoryDialog::GetCueBanner(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->m_CueBanner : std::string();
}

bool MemoryDialog::IsEnabled(int id) const
{
    const Control* control = Find(id);
    return control != nullptr && control->m_Enabled;
}

void MemoryDialog::SetEnabled(int id, bool enabled)
{
    if (Control* control = Find(id))
    {
        control->m_Enabled = enabled;
        // Every call is counted, even one that sets the state the control already has.
        ++control->m_EnableChanges;
    }
}

int MemoryDialog::GetEnableChanges(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->m_EnableChanges : 0;
}

bool MemoryDialog::IsChecked(int id) const
{
    const Control* control = Find(id);
    return control != nullptr && control->m_Checked;
}

void MemoryDialog::SetChecked(int id, bool checked)
{
    if (Control* control = Find(id))
        control->m_Checked = checked;
}

int MemoryDialog::GetSelection(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->m_Selection : -1;
}

void MemoryDialog::SetSelection(int id, int index)
{
    Control* control = Find(id);
    if (control == nullptr)
        return;
    // As a list box does: an index outside the items clears the selection.
    control->m_Selection = index >= 0 && index < static_cast<int>(control->m_Items.size()) ? index : -1;
    // The text follows the selected item. With items {"a","b"}, index 1 gives "b", while index 5
    // gives -1 and "".
    control->m_Text = control->m_Selection >= 0 ? control->m_Items[static_cast<size_t>(index)] : std::string();
}

void MemoryDialog::ClearItems(int id)
{
    if (Control* control = Find(id))
    {
        control->m_Items.clear();
        // Emptying the list also clears the selection and its text, so no stale index survives.
        control->m_Selection = -1;
        control->m_Text.clear();
    }
}

void MemoryDialog::AddItem(int id, const std::string& text)
{
    if (Control* control = Find(id))
        control->m_Items.push_back(text);
}

std::vector<std::string> MemoryDialog::GetItems(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->m_Items : std::vector<std::string>();
}

Duration MemoryDialog::GetDateTime(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->m_DateTime : 0;
}

void MemoryDialog::SetDateTime(int id, Duration value)
{
    if (Control* control = Find(id))
        control->m_DateTime = value;
}

void MemoryDialog::SetDateTimeFormat(int id, const std::string& format)
{
    if (Control* control = Find(id))
        control->m_DateTimeFormat = format;
}

std::string MemoryDialog::GetDateTimeFormat(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->m_DateTimeFormat : std::string();
}

void MemoryDialog::SetIcon(int id, int iconId)
{
    if (Control* control = Find(id))
        control->m_Icon = iconId;
}

int MemoryDialog::GetIcon(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->m_Icon : 0;
}

bool MemoryDialog::IsMenuChecked(int commandId) const
{
    auto it = m_MenuChecks.find(commandId);
    return it != m_MenuChecks.end() && it->second;
}

void MemoryDialog::ReplaceSelection(int id, const std::string& text)
{
    // The caret of an untouched edit stands at the end of its text.
    if (Control* control = Find(id))
        control->m_Text += text;
}

void MemoryDialog::InterceptPaste(int id)
{
    if (Control* control = Find(id))
        control->m_InterceptPaste = true;
}

bool MemoryDialog::IsPasteIntercepted(int id) const
{
    const Control* control = Find(id);
    return control != nullptr && control->m_InterceptPaste;
}

// There is no view to scroll, and the in-memory text is unaffected.
void MemoryDialog::ScrollToEnd(int id) {}

void MemoryDialog::AppendText(int id, std::string_view text, size_t maxBytes)
{
    Control* control = Find(id);
    if (control == nullptr)
        return;
    // After the append, m_TextStart moves forward by the offset that TextTailStart finds in the
    // visible part for maxBytes. Older lines drop out of view without copying.
    control->m_Text += text;
    const std::string_view shown = std::string_view(control->m_Text).substr(control->m_TextStart);
    control->m_TextStart += TextTailStart(shown, maxBytes);
    // The buffer is erased only once the hidden prefix exceeds half of it, which spreads the
    // copying cost. For example, 300 bytes with start 160 erase 160 bytes and reset the start to
    // 0, while start 140 leaves the buffer as is.
    if (control->m_TextStart > control->m_Text.size() / 2)
    {
        control->m_Text.erase(0, control->m_TextStart);
        control->m_TextStart = 0;
    }
}

void MemoryDialog::SetConcealed(int id, bool concealed)
{
    if (Control* control = Find(id))
        control->m_Concealed = concealed;
}

bool MemoryDialog::IsConcealed(int id) const
{
    const Control* control = Find(id);
    return control != nullptr && control->m_Concealed;
}

void MemoryDialog::SetStatusParts(int id, const std::vector<StatusBarPart>& parts)
{
    if (Control* control = Find(id))
        control->m_StatusParts = parts;
}

std::vector<StatusBarPart> MemoryDialog::GetStatusParts(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->m_StatusParts : std::vector<StatusBarPart>();
}

PixelRect MemoryDialog::GetControlRect(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->m_Rect : PixelRect{};
}

void MemoryDialog::MoveControl(int id, const PixelRect& rect)
{
    if (Control* control = Find(id))
        control->m_Rect = rect;
}

void MemoryDialog::SetClientSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    m_MinWidth = minWidth;
    m_MinHeight = minHeight;
    m_MaxWidth = maxWidth;
    m_MaxHeight = maxHeight;
}

void MemoryDialog::Resize(int clientWidth, int clientHeight)
{
    // The minimum is applied first and the maximum second, and a maximum of 0 means no limit. With
    // min 200 and max 0, a request of 150 gives 200. With min 300 and max 250, the result is 250.
    int width = std::max(clientWidth, m_MinWidth);
    int height = std::max(clientHeight, m_MinHeight);
    if (m_MaxWidth > 0)
        width = std::min(width, m_MaxWidth);
    if (m_MaxHeight > 0)
        height = std::min(height, m_MaxHeight);
    m_Client.m_Width = width;
    m_Client.m_Height = height;
    Send({DialogMessageType::e_Size, 0, 0, width, height});
}

void MemoryDialog::SetTimer(int timerId, uint32_t milliseconds)
{
    // Setting an existing id replaces its period and restarts its countdown. A 500 ms timer set at
    // 10000 is next due at 10500.
    m_Timers[timerId] = {milliseconds, NowMs() + milliseconds};
}

std::vector<int> MemoryDialog::GetTimerIds() const
{
    std::vector<int> ids;
    for (const auto& [id, timer] : m_Timers)
        ids.push_back(id);
    return ids;
}

uint32_t MemoryDialog::GetTimerPeriod(int timerId) const
{
    auto it = m_Timers.find(timerId);
    return it != m_Timers.end() ? it->second.m_Period : 0;
}

void MemoryDialog::FireTimer(int timerId)
{
    // Sends the timer message at once and leaves the timer's deadline unchanged.
    Send({DialogMessageType::e_Timer, timerId});
}

int MemoryDialog::RunMessageLoop()
{
    while (!m_QuitRequested.load())
    {
        uint64_t now = NowMs();
        // Without timers the wait is at most 1000 ms. With timers due in 250 ms and 40 ms it waits
        // 40, and an overdue timer gives 0.
        int waitMs = 1000;
        for (const auto& [id, timer] : m_Timers)
            waitMs = std::min<int>(waitMs, timer.m_NextDue > now ? static_cast<int>(timer.m_NextDue - now) : 0);
        pollfd wake{m_WakeFd, POLLIN, 0};
        if (::poll(&wake, 1, waitMs) > 0)
        {
            // Reading the eventfd resets its counter, so several posts or quits cost one wake-up.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_WakeFd, &count, sizeof(count));
        }
        // A quit that woke the poll ends the loop before any further tasks or timers run.
        if (m_QuitRequested.load())
            break;
        RunPostedTasks();
        now = NowMs();
        // A timer that fell behind (a long step) fires once and starts its period anew.
        std::vector<int> due;
        for (auto& [id, timer] : m_Timers)
        {
            // Due ids are collected first because a handler may set or remove timers, which would
            // disturb iteration over m_Timers.
            if (timer.m_NextDue <= now)
            {
                due.push_back(id);
                timer.m_NextDue = now + timer.m_Period;
            }
        }
        for (int id : due)
        {
            if (m_QuitRequested.load())
                break;
            // A handler fired earlier in this pass may have removed this timer.
            if (m_Timers.count(id) != 0)
                FireTimer(id);
        }
    }
    // The flag is cleared on exit so the loop can be run again. The exit code stays as Quit stored
    // it.
    m_QuitRequested.store(false);
    return m_ExitCode.load();
}

void MemoryDialog::PostTask(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_TaskLock);
        // The queue is guarded because PostTask may run on another thread than the loop.
        m_Tasks.push_back(std::move(task));
    }
    const uint64_t one = 1;
    // Each write adds 1 to the eventfd counter and wakes the poll in RunMessageLoop.
    [[maybe_unused]] const ssize_t written = ::write(m_WakeFd, &one, sizeof(one));
}

void MemoryDialog::RunPostedTasks()
{
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(m_TaskLock);
        // The queue is swapped out under the lock and the tasks run after the lock is released. A
        // task can therefore post further tasks without deadlock, and those run on the next pass.
        tasks.swap(m_Tasks);
    }
    for (const std::function<void()>& task : tasks)
        task();
}

void MemoryDialog::Quit(int exitCode)
{
    // The code is stored before the flag, so a loop that sees the flag also sees this code.
    m_ExitCode.store(exitCode);
    m_QuitRequested.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_WakeFd, &one, sizeof(one));
}

bool MemoryDialog::Type(int id, const std::string& text)
{
    Control* control = Find(id);
    // A disabled control takes no input, as on screen. No message is sent.
    if (control == nullptr || !control->m_Enabled)
        return false;
    // Typing replaces the whole text and resets the trimmed prefix.
    control->m_Text = text;
    control->m_TextStart = 0;
    Send({DialogMessageType::e_Command, id, NOTIFY_EditChange});
    return true;
}

bool MemoryDialog::Click(int id)
{
    Control* control = Find(id);
    if (control == nullptr || !control->m_Enabled)
        return false;
    if (control->m_Kind == ControlKind::e_CheckBox)
        control->m_Checked = !control->m_Checked;
    if (control->m_Kind == ControlKind::e_RadioButton)
    {
        // Its group runs from the last group start at or before it to the next group start.
        const auto& controls = m_Template.m_Controls;
        auto self = std::find_if(controls.begin(), controls.end(), [id](const ControlTemplate& c) { return c.m_Id == id; });
        std::vector<int> group;
        // Only radio buttons are scanned, so a group-start style on another kind of control does
        // not split groups. Take radios A (group start), B, C (group start), D. Clicking D clears
        // the group at A and again at C, leaving {C, D}. Clicking B stops at C and leaves {A, B}.
        for (auto it = controls.begin(); it != controls.end(); ++it)
        {
            if (it->m_Kind != ControlKind::e_RadioButton)
                continue;
            if ((it->m_Style & CTRLSTYLE_GroupStart) != 0)
            {
                if (it > self)
                    break;
                group.clear();
            }
            group.push_back(it->m_Id);
        }
        // Only the clicked button ends up checked within its group. Radios in other groups keep
        // their state.
        for (int member : group)
            SetChecked(member, member == id);
    }
    // Buttons of every kind notify the owner with the clicked code after their state changes.
    Send({DialogMessageType::e_Command, id, NOTIFY_Clicked});
    return true;
}

bool MemoryDialog::Select(int id, int index)
{
    Control* control = Find(id);
    if (control == nullptr || !control->m_Enabled)
        return false;
    // An out-of-range index clears the selection, and the change is still reported.
    SetSelection(id, index);
    Send({DialogMessageType::e_Command, id, NOTIFY_SelectionChange});
    return true;
}

bool MemoryDialog::PickDateTime(int id, Duration value)
{
    Control* control = Find(id);
    if (control == nullptr || !control->m_Enabled)
        return false;
    control->m_DateTime = value;
    Send({DialogMessageType::e_DateTimeChange, id});
    return true;
}

bool MemoryDialog::Paste(int id, const std::string& clipboardText)
{
    Control* control = Find(id);
    if (control == nullptr || !control->m_Enabled)
        return false;
    // An intercepting control's text is left unchanged. The text goes to the clipboard and the
    // owner gets e_Paste instead.
    if (control->m_InterceptPaste)
    {
        CopyTextToClipboard(clipboardText);
        Send({DialogMessageType::e_Paste, id});
        return true;
    }
    // The text is appended at the end, where the caret of an untouched edit stands.
    control->m_Text += clipboardText;
    Send({DialogMessageType::e_Command, id, NOTIFY_EditChange});
    return true;
}

bool MemoryDialog::SendCommand(int id, int code)
{
    // There is no control lookup, so the command reaches the owner even for a missing or disabled
    // id, and the result is always true.
    Send({DialogMessageType::e_Command, id, code});
    return true;
}
}  // namespace cv
