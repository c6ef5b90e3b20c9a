#pragma once
// The dialog toolkit's real window on Qt 6 Widgets: the template's controls at their
// pixel positions (one horizontal dialog unit 1.5 px, one vertical 1.625 px), its menu
// above them, and the window system's notifications turned into the owner's messages.
// Qt types appear here: only the toolkit's Qt files and the window tests include it;
// programs get the dialog through CreateDesktopDialog (DesktopSession.h).

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QSize>

#include "Win32Toolbox/DialogBackend.h"

class QAction;
class QButtonGroup;
class QDateTime;
class QDateTimeEdit;
class QStyle;
class QTimer;
class QWidget;

namespace cv
{
class QtClientArea;
class QtDialogWindow;

// The client size of a template's window: the converted extent less the last, partly
// covered pixel column and row (702 × 342 units give 1052 × 555 pixels).
QSize ClientSizeOfTemplate(const DialogTemplate& dialogTemplate);

// The moments a time picker holds: from 1601-01-01 00:00 UTC (its value 0) to the end
// of the year 9999.
const QDateTime& PickerEpoch();
const QDateTime& PickerLatest();
// Sets a picker's moment; a format without a date keeps the picker on that moment's day.
void PlaceMoment(QDateTimeEdit* picker, const QDateTime& moment);

class QtDialog : public DialogBackend
{
public:
    QtDialog();
    ~QtDialog() override;
    QtDialog(const QtDialog&) = delete;
    QtDialog& operator=(const QtDialog&) = delete;

    bool Create(const DialogTemplate& dialogTemplate, FriendlyDialog& owner) override;
    void Show() override;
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
    void SetWindowIcon(int iconId) override;
    void SetTitle(const std::string& title) override;
    std::string GetTitle() const override;
    void SetMenuCheck(int commandId, bool checked) override;
    bool IsMenuChecked(int commandId) const override;
    void ReplaceSelection(int id, const std::string& text) override;
    void InterceptPaste(int id) override;
    void ScrollToEnd(int id) override;
    void AppendText(int id, std::string_view text, size_t maxBytes) override;
    void SetConcealed(int id, bool concealed) override;
    void Redraw(int id) override;
    void SetStatusParts(int id, const std::vector<StatusBarPart>& parts) override;
    std::vector<StatusBarPart> GetStatusParts(int id) const override;
    PixelRect GetControlRect(int id) const override;
    void MoveControl(int id, const PixelRect& rect) override;
    PixelRect GetClientRect() const override;
    void SetClientSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) override;
    void SetTimer(int timerId, uint32_t milliseconds) override;
    int RunMessageLoop() override;
    void Quit(int exitCode) override;
    void PostTask(std::function<void()> task) override;

    // For tests and the toolkit's other Qt parts: the top-level window, the client
    // area, a control's widget (null when missing) and a menu command's action.
    QWidget* GetWindow() const;
    QWidget* GetClientArea() const;
    QWidget* GetWidget(int id) const;
    QAction* GetMenuAction(int commandId) const;
    int GetWindowIcon() const { return m_WindowIcon; }

    // The window of the dialog created last and not yet destroyed: the owner of
    // message boxes and file dialogs. Null when there is none.
    static QWidget* GetMainWindow();

private:
    struct Control
    {
        ControlKind m_Kind = ControlKind::e_Label;
        uint32_t m_Style = 0;
        QWidget* m_Widget = nullptr;
        int m_Icon = 0;
        // A multi-line edit's text exactly as given (line ends included), from m_TextStart
        // on; the view shows it without its carriage returns.
        std::string m_Text;
        size_t m_TextStart = 0;
        // Bytes at its end that the view does not show yet: an unfinished character.
        size_t m_Unshown = 0;
    };

    void BuildMenu(const std::vector<MenuItemTemplate>& menu);
    void CreateControl(const ControlTemplate& control, QButtonGroup*& radioGroup);
    QWidget* CreateWidget(const ControlTemplate& control, const PixelRect& rect);
    void ConnectNotifications(int id, Control& control);
    void SetTabOrder();
    void SetMultiLineText(Control& control, const std::string& text);
    Control* Find(int id);
    const Control* Find(int id) const;
    void Send(const DialogMessage& message);
    // Shared with posted tasks, which run only while the dialog object lives.
    std::shared_ptr<std::atomic<bool>> m_Alive = std::make_shared<std::atomic<bool>>(true);

    QPointer<QtDialogWindow> m_Window;
    QPointer<QtDialogWindow> m_DestroyedWindow;
    QtClientArea* m_Client = nullptr;
    QStyle* m_ControlStyle = nullptr;
    FriendlyDialog* m_Owner = nullptr;
    std::map<int, Control> m_Controls;
    std::vector<QWidget*> m_TemplateOrder;
    std::map<int, QAction*> m_MenuActions;
    std::map<int, QTimer*> m_Timers;
    int m_WindowIcon = 0;
    bool m_Created = false;
    // Programmatic changes of a time picker send nothing, as the window system's do not.
    bool m_SettingDateTime = false;

    // Shared with the queued quit calls, which may run after the dialog is gone.
    struct QuitState
    {
        std::atomic<bool> m_Requested{false};
        std::atomic<int> m_ExitCode{0};
    };
    std::shared_ptr<QuitState> m_QuitState = std::make_shared<QuitState>();
};
}  // namespace cv
