/*
 * Implements FriendlyDialog as a thin layer over a DialogBackend it owns: almost every accessor
 * checks that a backend exists and forwards the call, giving an empty string, -1, 0 or false when
 * there is none. CreateWindow installs the backend before asking it to build the window. Bind
 * records the first client size, AnchorControl stores each control's rectangle, and ApplyLayout
 * offsets those stored rectangles by how far the client size has moved from the recorded one.
 * StatusBarBuilder collects parts and sends them through the dialog's backend in one call.
 */
#include "Win32Toolbox/DialogTools.h"

#include <cmath>

#include "Debug/Assert.h"

namespace cv
{
PixelRect DialogUnitsToPixels(int x, int y, int width, int height)
{
    // Each value is scaled and rounded to the nearest pixel on its own: x = 10 gives lround(15.0)
    // = 15, y = 3 gives lround(4.875) = 5.
    auto horizontal = [](int units) { return static_cast<int>(std::lround(units * DIALOGUNIT_HorizontalPixels)); };
    auto vertical = [](int units) { return static_cast<int>(std::lround(units * DIALOGUNIT_VerticalPixels)); };
    return {horizontal(x), vertical(y), horizontal(width), vertical(height)};
}

PixelRect ClientRectOfTemplate(const DialogTemplate& dialogTemplate)
{
    // The converted extent ends on the last pixel's far edge: one pixel less is inside.
    const double width = dialogTemplate.m_Width * DIALOGUNIT_HorizontalPixels;
    const double height = dialogTemplate.m_Height * DIALOGUNIT_VerticalPixels;
    // Worked through: 702 × 1.5 = 1053 gives 1052, and 342 × 1.625 = 555.75 rounds up to 556 and
    // gives 555.
    return {0, 0, static_cast<int>(std::ceil(width)) - 1, static_cast<int>(std::ceil(height)) - 1};
}

FriendlyDialog::~FriendlyDialog()
{
    m_Anchors.clear();
}

bool FriendlyDialog::CreateWindow(std::unique_ptr<DialogBackend> backend, const DialogTemplate& dialogTemplate)
{
    if (!backend)
        return false;
    // The backend is stored before Create runs because Create calls back into this dialog (Bind,
    // then e_InitDialog), and both reach the window through m_Backend. On failure it is dropped
    // again, so HasWindow reports false.
    m_Backend = std::move(backend);
    if (!m_Backend->Create(dialogTemplate, *this))
    {
        m_Backend.reset();
        return false;
    }
    return true;
}

void FriendlyDialog::Bind()
{
    if (!m_Backend)
        return;
    // This size is the baseline for ApplyLayout, which treats every anchored rectangle as
    // belonging to it.
    const PixelRect client = m_Backend->GetClientRect();
    m_InitialWidth = client.m_Width;
    m_InitialHeight = client.m_Height;
}

std::string FriendlyDialog::GetText(int id) const
{
    return m_Backend ? m_Backend->GetText(id) : std::string();
}

void FriendlyDialog::SetText(int id, const std::string& text)
{
    if (m_Backend)
        m_Backend->SetText(id, text);
}

void FriendlyDialog::SetCueBanner(int id, const std::string& text)
{
    if (m_Backend)
        m_Backend->SetCueBanner(id, text);
}

void FriendlyDialog::SetEnabled(int id, bool enabled)
{
    if (m_Backend && m_Backend->IsEnabled(id) != enabled)
        m_Backend->SetEnabled(id, enabled);
}

bool FriendlyDialog::IsEnabled(int id) const
{
    return m_Backend && m_Backend->IsEnabled(id);
}

bool FriendlyDialog::IsChecked(int id) const
{
    return m_Backend && m_Backend->IsChecked(id);
}

void FriendlyDialog::SetChecked(int id, bool checked)
{
    if (m_Backend)
        m_Backend->SetChecked(id, checked);
}

void FriendlyDialog::CheckRadioButton(int first, int last, int checked)
{
    // Every id from first to last is set, and only the one equal to checked is checked: 10, 12, 11
    // clears 10 and 12 and checks 11. A checked id outside the range clears them all; first
    // greater than last touches none.
    for (int id = first; id <= last; ++id)
        SetChecked(id, id == checked);
}

int FriendlyDialog::GetSelection(int id) const
{
    return m_Backend ? m_Backend->GetSelection(id) : -1;
}

void FriendlyDialog::SetSelection(int id, int index)
{
    if (m_Backend)
        m_Backend->SetSelection(id, index);
}

void FriendlyDialog::AddItem(int id, const std::string& text)
{
    if (m_Backend)
        m_Backend->AddItem(id, text);
}

void FriendlyDialog::ClearItems(int id)
{
    if (m_Backend)
        m_Backend->ClearItems(id);
}

Duration FriendlyDialog::GetDateTime(int id) const
{
    return m_Backend ? m_Backend->GetDateTime(id) : 0;
}

void FriendlyDialog::SetDateTime(int id, Duration value)
{
    if (m_Backend)
        m_Backend->SetDateTime(id, value);
}

void FriendlyDialog::SetDateTimeFormat(int id, const std::string& format)
{
    if (m_Backend)
        m_Backend->SetDateTimeFormat(id, format);
}

void FriendlyDialog::SetStaticIcon(int id, int iconId)
{
    if (m_Backend)
        m_Backend->SetIcon(id, iconId);
}

bool FriendlyDialog::SetButtonIcon(int id, int iconId)
{
    if (!m_Backend || !m_Backend->HasControl(id))
        return false;
    m_Backend->SetIcon(id, iconId);
    return true;
}

int FriendlyDialog::GetIcon(int id) const
{
    return m_Backend ? m_Backend->GetIcon(id) : 0;
}

void FriendlyDialog::SetWindowIcon(int iconId)
{
    if (m_Backend)
        m_Backend->SetWindowIcon(iconId);
}

void FriendlyDialog::Redraw(int id)
{
    if (m_Backend)
        m_Backend->Redraw(id);
}

void FriendlyDialog::SetMenuCheck(int commandId, bool checked)
{
    if (m_Backend)
        m_Backend->SetMenuCheck(commandId, checked);
}

bool FriendlyDialog::IsMenuChecked(int commandId) const
{
    return m_Backend && m_Backend->IsMenuChecked(commandId);
}

void FriendlyDialog::SetTitle(const std::string& title)
{
    if (m_Backend)
        m_Backend->SetTitle(title);
}

void FriendlyDialog::ReplaceSelection(int id, const std::string& text)
{
    if (m_Backend)
        m_Backend->ReplaceSelection(id, text);
}

void FriendlyDialog::ScrollToEnd(int id)
{
    if (m_Backend)
        m_Backend->ScrollToEnd(id);
}

void FriendlyDialog::AppendText(int id, std::string_view text, size_t maxBytes)
{
    if (m_Backend)
        m_Backend->AppendText(id, text, maxBytes);
}

void FriendlyDialog::SetConcealed(int id, bool concealed)
{
    if (m_Backend)
        m_Backend->SetConcealed(id, concealed);
}

void FriendlyDialog::Show()
{
    if (m_Backend)
        m_Backend->Show();
}

void FriendlyDialog::Destroy()
{
    if (m_Backend)
        m_Backend->Destroy();
}

void FriendlyDialog::AnchorControl(int id, uint32_t flags)
{
    // A missing control, or no window, raises CV_FAIL; when that returns, an empty rectangle is
    // recorded for the id. Anchoring the same id again replaces its flags and rectangle.
    const bool exists = m_Backend && m_Backend->HasControl(id);
    if (!exists)
        CV_FAIL("GetItemHandle(controlId)");
    m_Anchors[id] = {flags, exists ? m_Backend->GetControlRect(id) : PixelRect{}};
}

void FriendlyDialog::ApplyLayout(int clientWidth, int clientHeight)
{
    if (!m_Backend)
        return;
    // Changes are applied to each stored rectangle, not to the control's current position, so
    // repeated resizes do not add up. With a baseline of 800 × 600 and a new size of 900 × 650, a
    // control at x 700 with ANCHOR_MoveRight goes to 800, and ANCHOR_GrowHeight adds 50 to its
    // height. A smaller size gives negative changes.
    const int widthChange = clientWidth - m_InitialWidth;
    const int heightChange = clientHeight - m_InitialHeight;
    for (const auto& [id, anchor] : m_Anchors)
    {
        PixelRect rect = anchor.m_Rect;
        if (anchor.m_Flags & ANCHOR_MoveRight)
            rect.m_X += widthChange;
        if (anchor.m_Flags & ANCHOR_MoveDown)
            rect.m_Y += heightChange;
        if (anchor.m_Flags & ANCHOR_GrowWidth)
            rect.m_Width += widthChange;
        if (anchor.m_Flags & ANCHOR_GrowHeight)
            rect.m_Height += heightChange;
        m_Backend->MoveControl(id, rect);
    }
}

void FriendlyDialog::LimitTrackSize(int clientWidth, int clientHeight, bool keepWidthFree, bool keepHeightFree)
{
    // The given size is always the minimum; the maximum is the same size, or 0 (no limit) for a
    // dimension kept free.
    if (m_Backend)
        m_Backend->SetClientSizeLimits(clientWidth, clientHeight, keepWidthFree ? 0 : clientWidth,
                                       keepHeightFree ? 0 : clientHeight);
}

void FriendlyDialog::SetTimer(int timerId, uint32_t milliseconds)
{
    if (m_Backend)
        m_Backend->SetTimer(timerId, milliseconds);
}

int FriendlyDialog::RunMessageLoop()
{
    return m_Backend ? m_Backend->RunMessageLoop() : 0;
}

void FriendlyDialog::QuitMessageLoop(int exitCode)
{
    if (m_Backend)
        m_Backend->Quit(exitCode);
}

bool FriendlyDialog::PostTask(std::function<void()> task)
{
    // True only means the task was handed to the backend; the backend may still drop it if the
    // window is gone first.
    if (!m_Backend)
        return false;
    m_Backend->PostTask(std::move(task));
    return true;
}

void StatusBarBuilder::Apply()
{
    // The parts stay in the builder whether or not they are sent.
    if (m_Parts.empty())
        return;
    if (DialogBackend* backend = m_Dialog.GetBackend())
        backend->SetStatusParts(m_StatusBarId, m_Parts);
}
}  // namespace cv
