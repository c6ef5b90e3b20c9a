#include "Win32Toolbox/QtDialog.h"

#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include "Debug/Logger.h"
#include "Win32Toolbox/DialogTools.h"
#include "Win32Toolbox/IconPainter.h"
#include "Win32Toolbox/QtDialogStyle.h"
#include "Win32Toolbox/QtDialogWindow.h"
#include "Win32Toolbox/QtLabel.h"
#include "Win32Toolbox/QtLineEdit.h"
#include "Win32Toolbox/QtStatusBar.h"

namespace cv
{
namespace
{
// The dialog font's size: the dialog units above assume a font of this pixel size.
constexpr int DIALOGFONT_PixelSize = 11;
constexpr int DIALOGFONT_SmallestPixelSize = 9;
constexpr int ICONCONTROL_Size = 20;
constexpr int ICONBUTTON_MaxIconSize = 32;

QPointer<QWidget> g_MainWindow;

// The dialog units assume a font whose average letter is about 6 pixels wide and whose
// lines are 13 pixels high: the window system's dialog font where it is installed, else a
// condensed sans-serif of the same measure, else the desktop's own font.
QFont DialogFont(int pixelSize)
{
    QFont font = QApplication::font();
    for (const char* family : {"Tahoma", "DejaVu Sans Condensed", "Liberation Sans Narrow"})
    {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family)))
        {
            font.setFamily(QString::fromLatin1(family));
            break;
        }
    }
    font.setPixelSize(pixelSize);
    return font;
}

// Whether a widget's fixed text fits its width, measured as the widget measures itself.
// Texts that may be cut are not asked: paths shortened in the middle, edits, and group
// titles, which have the frame's width to spare.
bool TextFits(const QWidget* widget, ControlKind kind, uint32_t style)
{
    switch (kind)
    {
    case ControlKind::e_Label:
        return (style & CTRLSTYLE_PathEllipsis) != 0 || widget->sizeHint().width() <= widget->width();
    case ControlKind::e_CheckBox:
    case ControlKind::e_RadioButton:
        return widget->sizeHint().width() <= widget->width();
    case ControlKind::e_PushButton:
    {
        const auto* button = static_cast<const QPushButton*>(widget);
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin);
        return button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin <= button->width();
    }
    default:
        return true;
    }
}

// Fonts here are often wider than the one the units assume: a text that does not fit its
// control gets a smaller size, down to a size still easy to read.
void FitText(QWidget* widget, ControlKind kind, uint32_t style)
{
    QFont font = widget->font();
    for (int pixelSize = DIALOGFONT_PixelSize - 1;
         pixelSize >= DIALOGFONT_SmallestPixelSize && !TextFits(widget, kind, style); --pixelSize)
    {
        font.setPixelSize(pixelSize);
        widget->setFont(font);
    }
}

Qt::Alignment LabelAlignment(uint32_t style)
{
    // A static text draws from its top, not centred in its height.
    if (style & CTRLSTYLE_AlignRight)
        return Qt::AlignRight | Qt::AlignTop;
    if (style & CTRLSTYLE_AlignCenter)
        return Qt::AlignHCenter | Qt::AlignTop;
    return Qt::AlignLeft | Qt::AlignTop;
}
}  // namespace

QSize ClientSizeOfTemplate(const DialogTemplate& dialogTemplate)
{
    const PixelRect client = ClientRectOfTemplate(dialogTemplate);
    return QSize(client.m_Width, client.m_Height);
}

QtDialog::QtDialog() = default;

QtDialog::~QtDialog()
{
    m_Alive->store(false);
    m_Owner = nullptr;
    // Widgets cannot be deleted once the application object is gone; at that point the
    // process is ending anyway.
    if (QCoreApplication::instance() == nullptr)
        return;
    // Its notifications would reach this object: the window goes with it, also one that
    // Destroy left for later.
    for (QtDialogWindow* window : {m_Window.data(), m_DestroyedWindow.data()})
    {
        if (window != nullptr)
        {
            window->AllowClose();
            delete window;
        }
    }
}

QWidget* QtDialog::GetMainWindow()
{
    return g_MainWindow.data();
}

bool QtDialog::Create(const DialogTemplate& dialogTemplate, FriendlyDialog& owner)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    {
        CV_LOG(e_CodeError, e_Server, "The window '%s' cannot be made: no desktop session was started",
               dialogTemplate.m_Caption);
        return false;
    }
    m_Owner = &owner;
    m_Window = new QtDialogWindow();
    m_Window->setWindowTitle(QString::fromUtf8(dialogTemplate.m_Caption));
    BuildMenu(dialogTemplate.m_Menu);

    const QSize clientSize = ClientSizeOfTemplate(dialogTemplate);
    m_Client = new QtClientArea(clientSize);
    m_Client->setFont(DialogFont(DIALOGFONT_PixelSize));
    // Made after the client area, so that it goes after the controls that use it.
    m_ControlStyle = new QtDialogStyle(m_Window);
    m_Window->setCentralWidget(m_Client);
    QButtonGroup* radioGroup = nullptr;
    for (const ControlTemplate& control : dialogTemplate.m_Controls)
        CreateControl(control, radioGroup);
    // Group boxes frame the controls inside them: they lie below all of them.
    for (QGroupBox* box : m_Client->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        box->lower();
    SetTabOrder();

    m_Window->resize(m_Window->sizeHint());
    m_Window->layout()->activate();
    // The menu bar's height is the window system's: whatever it is, the client keeps its size.
    m_Window->resize(m_Window->size() + clientSize - m_Client->size());
    m_Window->layout()->activate();

    m_Window->m_OnCloseRequest = [this]() { Send({DialogMessageType::e_Close}); };
    m_Window->m_OnRefreshKey = [this]() {
        if (m_Owner != nullptr)
            m_Owner->OnRefreshKey();
    };
    m_Client->m_OnResize = [this](QSize size) {
        if (m_Created)
            Send({DialogMessageType::e_Size, 0, 0, size.width(), size.height()});
    };
    g_MainWindow = m_Window.data();
    m_Created = true;
    owner.Bind();
    Send({DialogMessageType::e_InitDialog});
    return true;
}

void QtDialog::BuildMenu(const std::vector<MenuItemTemplate>& menu)
{
    std::map<std::string, QMenu*> popups;
    for (const MenuItemTemplate& item : menu)
    {
        QMenu*& popup = popups[item.m_Popup];
        if (popup == nullptr)
            popup = m_Window->menuBar()->addMenu(QString::fromUtf8(item.m_Popup));
        if (item.m_CommandId == 0)
        {
            popup->addSeparator();
            continue;
        }
        QAction* action = popup->addAction(QString::fromUtf8(item.m_Text));
        action->setCheckable(item.m_Checkable);
        const int commandId = item.m_CommandId;
        QObject::connect(action, &QAction::triggered, m_Window, [this, action, commandId](bool checked) {
            // A menu item's check mark is the program's to set, as the window system leaves it.
            if (action->isCheckable())
                action->setChecked(!checked);
            Send({DialogMessageType::e_Command, commandId, NOTIFY_Clicked});
        });
        m_MenuActions[commandId] = action;
    }
}

void QtDialog::CreateControl(const ControlTemplate& control, QButtonGroup*& radioGroup)
{
    PixelRect rect = DialogUnitsToPixels(control.m_X, control.m_Y, control.m_Width, control.m_Height);
    QWidget* widget = CreateWidget(control, rect);
    if (control.m_Kind == ControlKind::e_RadioButton)
    {
        // A group runs from a radio button that starts one to the next such button.
        if (radioGroup == nullptr || (control.m_Style & CTRLSTYLE_GroupStart) != 0)
            radioGroup = new QButtonGroup(m_Window);
        radioGroup->addButton(static_cast<QRadioButton*>(widget));
    }
    if (control.m_Kind == ControlKind::e_DropDownList)
        rect.m_Height = std::min(rect.m_Height, widget->sizeHint().height());
    if (control.m_Kind == ControlKind::e_StatusBar)
    {
        // A status bar keeps to the bottom of the client area across its whole width.
        const QSize client = m_Client->sizeHint();
        rect = {0, client.height() - rect.m_Height, client.width(), rect.m_Height};
    }
    if (control.m_Kind == ControlKind::e_CheckBox || control.m_Kind == ControlKind::e_RadioButton)
        widget->setStyle(m_ControlStyle);
    widget->setGeometry(rect.m_X, rect.m_Y, rect.m_Width, rect.m_Height);
    FitText(widget, control.m_Kind, control.m_Style);
    m_TemplateOrder.push_back(widget);
    if (control.m_Id == CONTROL_NoId)
        return;
    Control& state = m_Controls[control.m_Id];
    state.m_Kind = control.m_Kind;
    state.m_Style = control.m_Style;
    state.m_Widget = widget;
    if (control.m_Kind == ControlKind::e_Edit && (control.m_Style & CTRLSTYLE_MultiLine) != 0)
        state.m_Text = control.m_Text;
    ConnectNotifications(control.m_Id, state);
}

QWidget* QtDialog::CreateWidget(const ControlTemplate& control, const PixelRect& rect)
{
    const QString text = QString::fromUtf8(control.m_Text);
    const uint32_t style = control.m_Style;
    switch (control.m_Kind)
    {
    case ControlKind::e_Label:
    {
        auto* label = new QtLabel(m_Client);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setAlignment(LabelAlignment(style));
        label->SetElideMiddle((style & CTRLSTYLE_PathEllipsis) != 0);
        return label;
    }
    case ControlKind::e_GroupBox:
        return new QGroupBox(text, m_Client);
    case ControlKind::e_EtchedLine:
    {
        auto* line = new QFrame(m_Client);
        line->setFrameShape((style & CTRLSTYLE_Vertical) ? QFrame::VLine : QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    case ControlKind::e_RadioButton:
    {
        auto* radio = new QRadioButton(text, m_Client);
        radio->setAutoExclusive(false);
        return radio;
    }
    case ControlKind::e_CheckBox:
    {
        auto* box = new QCheckBox(text, m_Client);
        if (style & CTRLSTYLE_TextLeft)
            box->setLayoutDirection(Qt::RightToLeft);
        return box;
    }
    case ControlKind::e_PushButton:
    case ControlKind::e_IconButton:
    {
        auto* button = new QPushButton(control.m_Kind == ControlKind::e_PushButton ? text : QString(), m_Client);
        // No default button: Enter presses nothing.
        button->setAutoDefault(false);
        button->setDefault(false);
        const int iconSize = std::min({ICONBUTTON_MaxIconSize, rect.m_Width - 6, rect.m_Height - 6});
        button->setIconSize(QSize(iconSize, iconSize));
        return button;
    }
    case ControlKind::e_Icon:
    {
        auto* icon = new QtLabel(m_Client);
        icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return icon;
    }
    case ControlKind::e_Edit:
    {
        if (style & CTRLSTYLE_MultiLine)
        {
            auto* edit = new QPlainTextEdit(m_Client);
            edit->setReadOnly((style & CTRLSTYLE_ReadOnly) != 0);
            // A growing log: keeping every change for undo would keep the text twice.
            edit->setUndoRedoEnabled(false);
            edit->setVerticalScrollBarPolicy((style & CTRLSTYLE_VerticalScroll) ? Qt::ScrollBarAlwaysOn
                                                                                 : Qt::ScrollBarAsNeeded);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            if (!(style & CTRLSTYLE_Border))
                edit->setFrameShape(QFrame::NoFrame);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(DIALOGFONT_PixelSize + 1);
            edit->setFont(mono);
            edit->setPlainText(QString(text).remove(QLatin1Char('\r')));
            return edit;
        }
        auto* edit = new QtLineEdit(m_Client);
        edit->setText(text);
        if (style & CTRLSTYLE_ReadOnly)
        {
            edit->setReadOnly(true);
            // A read-only edit has the dialog's background, as the window system draws it.
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            edit->setPalette(palette);
        }
        return edit;
    }
    case ControlKind::e_DropDownList:
    {
        auto* list = new QComboBox(m_Client);
        list->setEditable(false);
        return list;
    }
    case ControlKind::e_TimePicker:
    {
        auto* picker = new QDateTimeEdit(m_Client);
        picker->setTimeSpec(Qt::UTC);
        picker->setCalendarPopup(false);
        picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        PlaceMoment(picker, PickerEpoch());
        return picker;
    }
    case ControlKind::e_StatusBar:
        return new QtStatusBar(m_Client, (style & CTRLSTYLE_Tooltips) != 0);
    }
    return new QWidget(m_Client);
}

void QtDialog::ConnectNotifications(int id, Control& control)
{
    QWidget* widget = control.m_Widget;
    auto command = [this, id](int code) { Send({DialogMessageType::e_Command, id, code}); };
    switch (control.m_Kind)
    {
    case ControlKind::e_Label:
        if (control.m_Style & CTRLSTYLE_Notify)
            static_cast<QtLabel*>(widget)->SetClickHandler([command]() { command(NOTIFY_Clicked); });
        break;
    case ControlKind::e_RadioButton:
    case ControlKind::e_CheckBox:
    case ControlKind::e_PushButton:
    case ControlKind::e_IconButton:
        // clicked comes after the state changed, as the command does.
        QObject::connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked, widget,
                         [command]() { command(NOTIFY_Clicked); });
        break;
    case ControlKind::e_Edit:
        // Every change notifies, the program's own included, as the window system's edits do.
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            QObject::connect(line, &QLineEdit::textChanged, widget, [command]() { command(NOTIFY_EditChange); });
        else if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
            QObject::connect(text, &QPlainTextEdit::textChanged, widget, [command]() { command(NOTIFY_EditChange); });
        break;
    case ControlKind::e_DropDownList:
        // Only the operator's choice notifies, not SetSelection.
        QObject::connect(static_cast<QComboBox*>(widget), &QComboBox::activated, widget,
                         [command]() { command(NOTIFY_SelectionChange); });
        break;
    case ControlKind::e_TimePicker:
        QObject::connect(static_cast<QDateTimeEdit*>(widget), &QDateTimeEdit::dateTimeChanged, widget, [this, id]() {
            if (!m_SettingDateTime)
                Send({DialogMessageType::e_DateTimeChange, id});
        });
        break;
    default:
        break;
    }
}

void QtDialog::SetTabOrder()
{
    QWidget* previous = nullptr;
    for (QWidget* widget : m_TemplateOrder)
    {
        if ((widget->focusPolicy() & Qt::TabFocus) == 0)
            continue;
        if (previous != nullptr)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void QtDialog::Show()
{
    if (!m_Window)
        return;
    // Centred on the screen the first time, as a dialog that asks for it is.
    if (!m_Window->isVisible() && m_Window->screen() != nullptr)
    {
        QRect frame = m_Window->frameGeometry();
        frame.moveCenter(m_Window->screen()->availableGeometry().center());
        m_Window->move(frame.topLeft());
    }
    m_Window->show();
}

void QtDialog::Destroy()
{
    // As a destroyed window: no message reaches the owner any more.
    m_Owner = nullptr;
    for (auto& [id, timer] : m_Timers)
        timer->stop();
    m_Timers.clear();
    m_Controls.clear();
    m_MenuActions.clear();
    m_TemplateOrder.clear();
    m_Created = false;
    if (!m_Window)
        return;
    if (g_MainWindow == m_Window)
        g_MainWindow = nullptr;
    m_Window->AllowClose();
    m_Window->hide();
    // Later: the call may come from inside one of the window's own notifications.
    m_Window->deleteLater();
    m_DestroyedWindow = m_Window;
    m_Window = nullptr;
    m_Client = nullptr;
}

QtDialog::Control* QtDialog::Find(int id)
{
    auto found = m_Controls.find(id);
    return found != m_Controls.end() ? &found->second : nullptr;
}

const QtDialog::Control* QtDialog::Find(int id) const
{
    auto found = m_Controls.find(id);
    return found != m_Controls.end() ? &found->second : nullptr;
}

void QtDialog::Send(const DialogMessage& message)
{
    if (m_Owner != nullptr)
        m_Owner->HandleMessage(message);
}

bool QtDialog::HasControl(int id) const
{
    return Find(id) != nullptr;
}

QWidget* QtDialog::GetWindow() const
{
    return m_Window.data();
}

QWidget* QtDialog::GetClientArea() const
{
    return m_Client;
}

QWidget* QtDialog::GetWidget(int id) const
{
    const Control* control = Find(id);
    return control != nullptr ? control->m_Widget : nullptr;
}

QAction* QtDialog::GetMenuAction(int commandId) const
{
    auto found = m_MenuActions.find(commandId);
    return found != m_MenuActions.end() ? found->second : nullptr;
}

void QtDialog::SetWindowIcon(int iconId)
{
    m_WindowIcon = iconId;
    if (m_Window)
        m_Window->setWindowIcon(ResourceIcon(iconId));
}

void QtDialog::SetTitle(const std::string& title)
{
    if (m_Window)
        m_Window->setWindowTitle(QString::fromUtf8(title));
}

std::string QtDialog::GetTitle() const
{
    return m_Window ? m_Window->windowTitle().toStdString() : std::string();
}

void QtDialog::SetMenuCheck(int commandId, bool checked)
{
    if (QAction* action = GetMenuAction(commandId))
        action->setChecked(checked);
}

bool QtDialog::IsMenuChecked(int commandId) const
{
    QAction* action = GetMenuAction(commandId);
    return action != nullptr && action->isChecked();
}

PixelRect QtDialog::GetControlRect(int id) const
{
    const Control* control = Find(id);
    if (control == nullptr)
        return {};
    const QRect rect = control->m_Widget->geometry();
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

void QtDialog::MoveControl(int id, const PixelRect& rect)
{
    if (Control* control = Find(id))
        control->m_Widget->setGeometry(rect.m_X, rect.m_Y, rect.m_Width, rect.m_Height);
}

PixelRect QtDialog::GetClientRect() const
{
    if (m_Client == nullptr)
        return {};
    return {0, 0, m_Client->width(), m_Client->height()};
}

void QtDialog::SetClientSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    if (!m_Window)
        return;
    // The window's limits are the client's plus what the menu bar and frame take.
    const QSize extra = m_Window->size() - m_Client->size();
    const int widestClient = maxWidth > 0 ? maxWidth : QWIDGETSIZE_MAX - extra.width();
    const int tallestClient = maxHeight > 0 ? maxHeight : QWIDGETSIZE_MAX - extra.height();
    m_Client->setMinimumSize(minWidth, minHeight);
    m_Client->setMaximumSize(widestClient, tallestClient);
    m_Window->setMinimumSize(QSize(minWidth, minHeight) + extra);
    m_Window->setMaximumSize(QSize(widestClient, tallestClient) + extra);
}

void QtDialog::SetTimer(int timerId, uint32_t milliseconds)
{
    if (!m_Window)
        return;
    QTimer*& timer = m_Timers[timerId];
    if (timer == nullptr)
    {
        timer = new QTimer(m_Window);
        QObject::connect(timer, &QTimer::timeout, m_Window,
                         [this, timerId]() { Send({DialogMessageType::e_Timer, timerId}); });
    }
    // Setting a running timer again starts its period anew.
    timer->start(static_cast<int>(std::min<uint32_t>(milliseconds, INT32_MAX)));
}

int QtDialog::RunMessageLoop()
{
    if (QCoreApplication::instance() == nullptr)
        return 0;
    // A Quit that came before the loop ran ends it at once.
    if (m_QuitState->m_Requested.exchange(false))
        return m_QuitState->m_ExitCode.load();
    return QApplication::exec();
}

void QtDialog::Quit(int exitCode)
{
    std::shared_ptr<QuitState> state = m_QuitState;
    state->m_ExitCode.store(exitCode);
    state->m_Requested.store(true);
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    QMetaObject::invokeMethod(
        application,
        [state]() {
            // Outside a running loop the request waits for RunMessageLoop; inside one it is
            // taken here, so that it cannot end a later loop too.
            if (QThread::currentThread()->loopLevel() > 0 && state->m_Requested.exchange(false))
                QCoreApplication::exit(state->m_ExitCode.load());
        },
        Qt::QueuedConnection);
}

void QtDialog::PostTask(std::function<void()> task)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    std::shared_ptr<std::atomic<bool>> alive = m_Alive;
    QMetaObject::invokeMethod(
        application,
        [alive, task = std::move(task)]() {
            if (alive->load())
                task();
        },
        Qt::QueuedConnection);
}
}  // namespace cv
