#pragma once
// A program's main window driven by control ids: typed access to its controls,
// anchored layout on resize, timers and the message loop.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/printf.h>

#include "Time.h"
#include "Win32Toolbox/DialogBackend.h"
#include "Win32Toolbox/DialogTemplate.h"

namespace cv
{
// How an anchored control follows the window's size.
enum AnchorFlags : uint32_t
{
    ANCHOR_MoveRight = 1,
    ANCHOR_MoveDown = 2,
    ANCHOR_GrowWidth = 4,
    ANCHOR_GrowHeight = 8,
};

class FriendlyDialog
{
public:
    FriendlyDialog() = default;
    virtual ~FriendlyDialog();
    FriendlyDialog(const FriendlyDialog&) = delete;
    FriendlyDialog& operator=(const FriendlyDialog&) = delete;

    // Called when the operator asks for a refresh (F5); nothing by default.
    virtual void OnRefreshKey() {}
    // Every message of the window; returns what the window system expects
    // (1 handled, 0 not handled).
    virtual intptr_t HandleMessage(const DialogMessage& message) { return 0; }

    // Creates the window through the backend, which then owns it. The owner gets
    // e_InitDialog inside this call. False when it could not be made.
    bool CreateWindow(std::unique_ptr<DialogBackend> backend, const DialogTemplate& dialogTemplate);
    // Records the client size as the reference for layout; called by backends
    // when the window exists, before e_InitDialog.
    void Bind();
    bool HasWindow() const { return m_Backend != nullptr; }
    DialogBackend* GetBackend() const { return m_Backend.get(); }

    std::string GetText(int id) const;
    void SetText(int id, const std::string& text);
    template <typename... Args>
    void SetTextFormat(int id, const char* format, const Args&... args)
    {
        SetText(id, fmt::sprintf(format, args...));
    }
    void SetCueBanner(int id, const std::string& text);
    // Touches the control only when its state differs.
    void SetEnabled(int id, bool enabled);
    bool IsEnabled(int id) const;
    void Disable(int id) { SetEnabled(id, false); }
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);
    void Check(int id) { SetChecked(id, true); }
    // Checks one radio button of the range first..last and clears the others.
    void CheckRadioButton(int first, int last, int checked);
    int GetSelection(int id) const;
    void SetSelection(int id, int index);
    void AddItem(int id, const std::string& text);
    void ClearItems(int id);
    Duration GetDateTime(int id) const;
    void SetDateTime(int id, Duration value);
    void SetDateTimeFormat(int id, const std::string& format);
    void SetStaticIcon(int id, int iconId);
    bool SetButtonIcon(int id, int iconId);
    int GetIcon(int id) const;
    void SetWindowIcon(int iconId);
    void Redraw(int id);
    void SetMenuCheck(int commandId, bool checked);
    bool IsMenuChecked(int commandId) const;
    void SetTitle(const std::string& title);
    void ReplaceSelection(int id, const std::string& text);
    void ScrollToEnd(int id);
    void AppendText(int id, std::string_view text, size_t maxBytes);
    void SetConcealed(int id, bool concealed);
    void Show();
    void Destroy();

    // Layout.
    void AnchorControl(int id, uint32_t flags);
    void ApplyLayout(int clientWidth, int clientHeight);
    // The window never gets smaller than the client size given; a dimension not
    // kept free cannot grow either.
    void LimitTrackSize(int clientWidth, int clientHeight, bool keepWidthFree, bool keepHeightFree);

    void SetTimer(int timerId, uint32_t milliseconds);
    int RunMessageLoop();
    void QuitMessageLoop(int exitCode);
    // Runs the task on the window's thread; may be called from any thread while the
    // window exists. False when there is no window.
    bool PostTask(std::function<void()> task);

private:
    struct Anchor
    {
        uint32_t m_Flags = 0;
        PixelRect m_Rect;
    };

    std::unique_ptr<DialogBackend> m_Backend;
    int m_InitialWidth = 0;
    int m_InitialHeight = 0;
    std::map<int, Anchor> m_Anchors;
};

// Builds a status bar's parts and hands them over in one go.
class StatusBarBuilder
{
public:
    StatusBarBuilder(FriendlyDialog& dialog, int statusBarId) : m_Dialog(dialog), m_StatusBarId(statusBarId) {}

    template <typename... Args>
    void AddPart(int iconId, const std::string& tooltip, int width, const char* format, const Args&... args)
    {
        m_Parts.push_back({iconId, width, tooltip, fmt::sprintf(format, args...)});
    }
    // With no parts nothing is sent.
    void Apply();
    const std::vector<StatusBarPart>& GetParts() const { return m_Parts; }

private:
    FriendlyDialog& m_Dialog;
    int m_StatusBarId;
    std::vector<StatusBarPart> m_Parts;
};
}  // namespace cv
