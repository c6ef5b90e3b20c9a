#include "Win32Toolbox/DesktopSession.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QStyleFactory>
#include <QThread>

#include "Debug/Logger.h"
#include "Win32Toolbox/Clipboard.h"
#include "Win32Toolbox/IconPainter.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/QtDialog.h"

namespace cv
{
namespace
{
// The application object this module made; null when the session was not started here.
QApplication* g_Application = nullptr;

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool OnGuiThread()
{
    QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

QMessageBox::Icon BoxIcon(uint32_t style)
{
    switch (style & MSGBOX_IconMask)
    {
    case MSGBOX_IconError: return QMessageBox::Critical;
    case MSGBOX_IconQuestion: return QMessageBox::Question;
    case MSGBOX_IconWarning: return QMessageBox::Warning;
    case MSGBOX_IconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons BoxButtons(uint32_t style)
{
    switch (style & MSGBOX_ButtonMask)
    {
    case MSGBOX_YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MSGBOX_OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

int BoxAnswer(QMessageBox::StandardButton button, uint32_t style)
{
    switch (button)
    {
    case QMessageBox::Ok: return MSGBOX_AnswerOk;
    case QMessageBox::Cancel: return MSGBOX_AnswerCancel;
    case QMessageBox::Yes: return MSGBOX_AnswerYes;
    case QMessageBox::No: return MSGBOX_AnswerNo;
    default: break;
    }
    // Closed without a button: the answer that does nothing.
    switch (style & MSGBOX_ButtonMask)
    {
    case MSGBOX_YesNo: return MSGBOX_AnswerNo;
    case MSGBOX_OkCancel: return MSGBOX_AnswerCancel;
    default: return MSGBOX_AnswerOk;
    }
}

int PresentMessageBox(uint32_t style, const std::string& text, const std::string& caption)
{
    // Widgets live on the window's thread only; from elsewhere no box can be shown.
    if (!OnGuiThread())
    {
        CV_LOG(e_CodeWarning, e_Server, "A message box was asked for off the window's thread; none is shown");
        return MSGBOX_AnswerNone;
    }
    QMessageBox box(BoxIcon(style), QString::fromUtf8(caption), QString::fromUtf8(text), BoxButtons(style),
                    QtDialog::GetMainWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return BoxAnswer(box.standardButton(box.clickedButton()), style);
}

bool CopyToDesktopClipboard(const std::string& text)
{
    if (!OnGuiThread())
        return false;
    QApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return true;
}

bool ReadDesktopClipboard(std::string& text)
{
    if (!OnGuiThread())
        return false;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText())
        return false;
    const QByteArray bytes = data->text().toUtf8();
    text.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}
}  // namespace

bool DesktopAvailable()
{
    if (IsSet("QT_QPA_PLATFORM") || IsSet("WAYLAND_DISPLAY"))
        return true;
    // Qt ends the process when it cannot reach the X server: look before it tries.
    return IsSet("DISPLAY") && LocalXServerReachable(std::getenv("DISPLAY"));
}

bool LocalXServerReachable(const char* display)
{
    // "[host]:number[.screen]": only a local server is looked at; a remote one is trusted.
    const std::string text = display != nullptr ? display : "";
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = text.substr(0, colon);
    if (!host.empty() && host != "unix")
        return true;
    std::string number = text.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::string path = "/tmp/.X11-unix/X" + number;
    for (bool abstract : {true, false})
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The abstract name starts with a zero byte; the file name does not.
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        ::close(fd);
        if (connected)
            return true;
    }
    return false;
}

bool StartDesktopSession(int& argc, char** argv)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    {
        if (QCoreApplication::instance() != nullptr)
        {
            CV_LOG(e_CodeError, e_Server, "The process already runs a non-window Qt application");
            return false;
        }
        if (!DesktopAvailable())
        {
            CV_LOG(e_Important, e_Server, "No display: neither WAYLAND_DISPLAY, DISPLAY nor QT_QPA_PLATFORM is set");
            return false;
        }
        g_Application = new QApplication(argc, argv);
        // The controls stand at fixed pixel positions: a style with the usual margins keeps
        // them readable whatever the desktop's theme; the operator may still choose one.
        if (!IsSet("QT_STYLE_OVERRIDE"))
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    // The program ends its loop itself; a window that closes does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    SetMessageBoxPresenter(PresentMessageBox);
    SetClipboardProvider({CopyToDesktopClipboard, ReadDesktopClipboard});
    return true;
}

void EndDesktopSession()
{
    SetMessageBoxPresenter({});
    SetClipboardProvider({});
    if (QCoreApplication::instance() != nullptr)
    {
        // Windows destroyed after the loop ended wait for deletion: it must happen while
        // the application object still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ClearIconCache();
    }
    delete g_Application;
    g_Application = nullptr;
}

std::unique_ptr<DialogBackend> CreateDesktopDialog()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    {
        CV_LOG(e_CodeError, e_Server, "No desktop session runs: no window can be made");
        return nullptr;
    }
    return std::make_unique<QtDialog>();
}
}  // namespace cv
