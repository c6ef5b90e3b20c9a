#pragma once
// A dialog that lives in memory only: every control of its template with its
// state, timers and a message loop, nothing drawn. It runs the program without
// a display and lets tests act as the operator would.

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "Win32Toolbox/DialogBackend.h"

namespace cv
{
class MemoryDialog : public DialogBackend
{
public:
    MemoryDialog();
    ~MemoryDialog() override;

    bool Create(const DialogTemplate& dialogTemplate, FriendlyDialog& owner) override;
    void Show() override { m_Visible = true; }
    void Destroy() override;
    bool HasControl(int id) const override;

    std::string GetText(int id) const override;
    void SetText(int id, const std::string& text) override;
    void SetCueBanner(int id, const std::string& text) override;
    bool IsEnabled(int id) const override;
    void SetEnabled(int id, bool enabled) override;
    bool IsChecked(int id) const override;
    void SetChecked(int id, bool checked) override;
    int GetSelection(int id) const override;
    void SetSelection(int id, int index) override;
    void ClearItems(int id) override;
    void AddItem(int id, const std::string& text) override;
    std::vector<std::string> GetItems(int id) const override;
    Duration GetDateTime(int id) const override;
    void SetDateTime(int id, Duration value) override;
    void SetDateTimeFormat(int id, const std::string& format) override;
    void SetIcon(int id, int iconId) override;
    int GetIcon(int id) const override;
    void SetWindowIcon(int iconId) override { m_WindowIcon = iconId; }
    void SetTitle(const std::string& title) override { m_Title = title; }
    std::string GetTitle() const override { return m_Title; }
    void SetMenuCheck(int commandId, bool checked) override { m_MenuChecks[commandId] = checked; }
    bool IsMenuChecked(int commandId) const override;
    void ReplaceSelection(int id, const std::string& text) override;
    void InterceptPaste(int id) override;
    void ScrollToEnd(int id) override;
    void AppendText(int id, std::string_view text, size_t maxBytes) override;
    void SetConcealed(int id, bool concealed) override;
    void Redraw(int id) override {}
    void SetStatusParts(int id, const std::vector<StatusBarPart>& parts) override;
    std::vector<StatusBarPart> GetStatusParts(int id) const override;
    PixelRect GetControlRect(int id) const override;
    void MoveControl(int id, const PixelRect& rect) override;
    PixelRect GetClientRect() const override { return m_Client; }
    void SetClientSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) override;
    void SetTimer(int timerId, uint32_t milliseconds) override;
    int RunMessageLoop() override;
    void Quit(int exitCode) override;
    void PostTask(std::function<void()> task) override;
    // Runs the posted tasks now, as the loop would (tests that drive the window by hand).
    void RunPostedTasks();

    // The operator's hand: each changes the control as a person would and sends the
    // window the message the window system would send. False when the control is
    // missing or disabled.
    bool Type(int id, const std::string& text);
    bool Click(int id);
    bool Select(int id, int index);
    bool PickDateTime(int id, Duration value);
    bool Paste(int id, const std::string& clipboardText);
    // Resizes the client area (within the size limits) and sends e_Size.
    void Resize(int clientWidth, int clientHeight);
    bool SendCommand(int id, int code = NOTIFY_Clicked);
    void FireTimer(int timerId);

    std::string GetCueBanner(int id) const;
    std::string GetDateTimeFormat(int id) const;
    int GetWindowIcon() const { return m_WindowIcon; }
    bool IsVisible() const { return m_Visible; }
    // How often a control's enabled state was changed (to show that unchanged states are not sent).
    int GetEnableChanges(int id) const;
    bool IsPasteIntercepted(int id) const;
    bool IsConcealed(int id) const;
    int GetMinWidth() const { return m_MinWidth; }
    int GetMinHeight() const { return m_MinHeight; }
    int GetMaxWidth() const { return m_MaxWidth; }
    int GetMaxHeight() const { return m_MaxHeight; }
    std::vector<int> GetTimerIds() const;
    uint32_t GetTimerPeriod(int timerId) const;
    const DialogTemplate& GetTemplate() const { return m_Template; }

private:
    struct Control
    {
        ControlKind m_Kind = ControlKind::e_Label;
        uint32_t m_Style = 0;
        std::string m_Text;
        // A log view's text starts this far into m_Text: dropping the oldest lines
        // moves the start, and the bytes before it are let go only now and then.
        size_t m_TextStart = 0;
        std::string m_CueBanner;
        bool m_Enabled = true;
        int m_EnableChanges = 0;
        bool m_Checked = false;
        std::vector<std::string> m_Items;
        int m_Selection = -1;
        Duration m_DateTime = 0;
        std::string m_DateTimeFormat;
        int m_Icon = 0;
        PixelRect m_Rect;
        bool m_InterceptPaste = false;
        bool m_Concealed = false;
        std::vector<StatusBarPart> m_StatusParts;
    };
    struct Timer
    {
        uint32_t m_Period = 0;
        uint64_t m_NextDue = 0;  // milliseconds of the steady clock
    };

    Control* Find(int id);
    const Control* Find(int id) const;
    void Send(const DialogMessage& message);

    DialogTemplate m_Template;
    FriendlyDialog* m_Owner = nullptr;
    std::map<int, Control> m_Controls;
    std::map<int, bool> m_MenuChecks;
    std::map<int, Timer> m_Timers;
    std::string m_Title;
    int m_WindowIcon = 0;
    bool m_Visible = false;
    PixelRect m_Client;
    int m_MinWidth = 0, m_MinHeight = 0, m_MaxWidth = 0, m_MaxHeight = 0;

    int m_WakeFd = -1;
    std::mutex m_TaskLock;
    std::vector<std::function<void()>> m_Tasks;
    std::atomic<bool> m_QuitRequested{false};
    std::atomic<int> m_ExitCode{0};
};
}  // namespace cv
